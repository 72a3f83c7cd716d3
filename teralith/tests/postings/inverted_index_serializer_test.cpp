/*
 * Writes small segments into a RAM directory through the inverted index serializer, then reads
 * them back through the ordinary readers. Writing follows a fixed order: open a field, open a
 * term, add its documents in increasing order, close the field, and finally close the serializer
 * before any file is opened. Reading starts at the term dictionary, whose entries give the byte
 * ranges of a term's postings and positions within that field's sections. The tests cover the file
 * layout, the score bounds stored per block, and the refusal to create a field whose bounds could
 * not be computed.
 */
#include <gtest/gtest.h>

#include "postings/inverted_index_serializer.hpp"
#include "support/postings_fixture.hpp"
#include "teralith/directory/managed_directory.hpp"
#include "teralith/index/index_meta.hpp"
#include "teralith/directory/ram_directory.hpp"
#include "teralith_common/binary_serializable.hpp"

namespace teralith {
namespace {

// The managed directory checks and cuts off each file's footer when opening it.
CompositeFile open_component(const Segment& s, SegmentComponent c) {
  // Each call reopens the file from the directory, so what is checked are the stored bytes and not
  // state left in the serializer.
  auto body = s.open_read(c);
  EXPECT_TRUE(body);
  auto composite = CompositeFile::open(*body);
  EXPECT_TRUE(composite);
  return std::move(*composite);
}

TEST(InvertedIndexSerializer, WritesOneSectionPerFieldInEachFile) {
  SchemaBuilder builder;
  const Field body = builder.add_text_field(
      "body", TextOptions().set_indexing_options(
                  TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqsAndPositions)));
  NumericOptions indexed;
  indexed.indexed = true;
  const Field count = builder.add_field(FieldEntry("count", FieldType::u64(indexed)));
  const Schema schema = std::move(builder).build();
  auto managed = ManagedDirectory::wrap(std::make_unique<RamDirectory>());
  ASSERT_TRUE(managed);
  const Index index = Index::open_from_metas(std::move(*managed), IndexMeta::with_schema(schema), SegmentMetaInventory());
  const Segment s = index.new_segment();
  EXPECT_EQ(postings_record_option(schema.get_field_entry(body)), IndexRecordOption::WithFreqsAndPositions);
  // A numeric field has no term frequencies or positions to record, so its option falls to Basic.
  EXPECT_EQ(postings_record_option(schema.get_field_entry(count)), IndexRecordOption::Basic);

  // The norms must cover the documents written below: 20 entries, all with id 3, include documents
  // 2 and 9.
  const testing::VecFieldNorms norms(std::vector<uint8_t>(20, 3));
  auto serializer = InvertedIndexSerializer::open(s, testing::test_bm25_factory());
  ASSERT_TRUE(serializer);
  {
    // 60 is the field's total token count, which is read back below from the head of its postings
    // section. The scope releases this field's serializer before the next field is opened.
    auto field = serializer->new_field(body, 60, &norms);
    ASSERT_TRUE(field);
    const std::vector<uint8_t> hello = {'h', 'i'};
    ASSERT_TRUE((*field)->new_term(hello, 2, true));
    // Positions are passed as deltas: 1, then 3 more, which read back as positions 1 and 4. The
    // count must match the frequency given to write_doc.
    const std::vector<uint32_t> two = {1, 3};
    ASSERT_TRUE((*field)->write_doc(2, 2, two));
    ASSERT_TRUE((*field)->write_doc(9, 2, two));
    ASSERT_TRUE((*field)->close());
  }
  {
    auto field = serializer->new_field(count, 20, nullptr);
    ASSERT_TRUE(field);
    // The number 1 as eight bytes with the highest first, so byte order of the terms agrees with
    // numeric order.
    const std::vector<uint8_t> one = {0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_TRUE((*field)->new_term(one, 0, false));
    // A Basic field takes a frequency of 0 and no positions, since neither is stored.
    ASSERT_TRUE((*field)->write_doc(5, 0, {}));
    ASSERT_TRUE((*field)->close());
  }
  ASSERT_TRUE(serializer->close());

  const CompositeFile terms = open_component(s, SegmentComponent::Terms);
  const CompositeFile idx = open_component(s, SegmentComponent::Postings);
  const CompositeFile pos = open_component(s, SegmentComponent::Positions);
  EXPECT_EQ(terms.num_sections(), 2u);
  EXPECT_EQ(idx.num_sections(), 2u);
  // The numeric field gets a section here too, although it has no positions, so that all three
  // files can be opened by the same field id.
  EXPECT_EQ(pos.num_sections(), 2u);

  auto dict = TermDictionary::open(*terms.open_read(body.field_id()));
  ASSERT_TRUE(dict);
  const TermInfo hi = *dict->get("hi").value();
  EXPECT_EQ(hi.doc_freq, 2u);
  const auto idx_body = idx.open_read(body.field_id())->read_bytes().value();
  // The postings section begins with the token count as a little-endian 64-bit number, ahead of
  // the first term's data.
  EXPECT_EQ(common::load_le<uint64_t>(idx_body.as_span()), 60u);
  // Postings ranges count from the end of that 8-byte header, hence the 8 added to both ends.
  // Positions ranges need no such shift, as their section has no header.
  auto block = BlockSegmentPostings::open(
      hi.doc_freq, common::FileSlice(idx_body).slice({8 + hi.postings_range.start, 8 + hi.postings_range.end}),
      IndexRecordOption::WithFreqsAndPositions, IndexRecordOption::WithFreqsAndPositions);
  ASSERT_TRUE(block);
  auto positions = PositionReader::open(
      pos.open_read(body.field_id())->read_bytes_slice({hi.positions_range.start, hi.positions_range.end}).value());
  ASSERT_TRUE(positions);
  SegmentPostings p(std::move(*block), std::move(*positions));
  std::vector<uint32_t> out;
  // The postings stand on their first document from the start, so these are the positions of
  // document 2, read before any advance.
  ASSERT_TRUE(p.positions(out));
  EXPECT_EQ(p.doc(), 2u);
  EXPECT_EQ(out, (std::vector<uint32_t>{1, 4}));
  EXPECT_EQ(p.advance(), 9u);

  // The u64 field: Basic postings, an empty positions section.
  auto count_dict = TermDictionary::open(*terms.open_read(count.field_id()));
  ASSERT_TRUE(count_dict);
  EXPECT_EQ(count_dict->num_terms(), 1u);
  // The section exists and opens, but holds no bytes.
  EXPECT_EQ(pos.open_read(count.field_id())->num_bytes(), 0u);
}

// Opening the serializer takes the weight, so a segment written with field norms always
// stores block maxima that bound the real scores (zero maxima would let block-max pruning
// skip live documents).
TEST(InvertedIndexSerializer, StoredBlockMaximaBoundTheScoresOfTheirBlocks) {
  SchemaBuilder builder;
  const Field body = builder.add_text_field(
      "body", TextOptions().set_indexing_options(TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqs)));
  const Schema schema = std::move(builder).build();
  auto managed = ManagedDirectory::wrap(std::make_unique<RamDirectory>());
  ASSERT_TRUE(managed);
  const Index index = Index::open_from_metas(std::move(*managed), IndexMeta::with_schema(schema), SegmentMetaInventory());
  const Segment s = index.new_segment();
  const uint32_t num_docs = 1000;
  std::vector<uint8_t> ids(num_docs);
  std::vector<uint32_t> tfs(num_docs);
  for (uint32_t d = 0; d < num_docs; ++d) {
    // Norm ids run from 0 to 59 and frequencies from 1 to 9 on different cycles, so high
    // frequencies meet many different norms and the best document does not sit at one fixed slot
    // of each block.
    ids[d] = static_cast<uint8_t>((d * 37) % 60);
    tfs[d] = 1 + (d * 13) % 9;
  }
  const testing::VecFieldNorms norms(ids);
  auto serializer = InvertedIndexSerializer::open(s, testing::test_bm25_factory());
  ASSERT_TRUE(serializer);
  {
    // 1000 documents of 20 tokens on average; the weight used for checking below is built with the
    // same average.
    auto field = serializer->new_field(body, uint64_t{num_docs} * 20, &norms);
    ASSERT_TRUE(field);
    const std::vector<uint8_t> term = {'w'};
    // Only even documents are written, so the announced document count is 500, not 1000.
    ASSERT_TRUE((*field)->new_term(term, num_docs / 2, true));
    for (DocId d = 0; d < num_docs; d += 2) ASSERT_TRUE((*field)->write_doc(d, tfs[d], {}));
    ASSERT_TRUE((*field)->close());
  }
  ASSERT_TRUE(serializer->close());

  const CompositeFile terms = open_component(s, SegmentComponent::Terms);
  const CompositeFile idx = open_component(s, SegmentComponent::Postings);
  const TermInfo w = *TermDictionary::open(*terms.open_read(body.field_id()))->get("w").value();
  const auto idx_body = idx.open_read(body.field_id())->read_bytes().value();
  auto block = BlockSegmentPostings::open(
      w.doc_freq, common::FileSlice(idx_body).slice({8 + w.postings_range.start, 8 + w.postings_range.end}),
      IndexRecordOption::WithFreqs, IndexRecordOption::WithFreqs);
  ASSERT_TRUE(block);
  // Takes the document frequency from the stored term entry, so that bounds and scores are
  // computed with one and the same weight.
  const testing::TestBm25 weight(w.doc_freq, num_docs, 20.0f);
  size_t blocks = 0;
  // Stops at the first block that is not full. The tail has no skip entry and therefore no stored
  // maximum to check.
  for (; block->block_len() == COMPRESSION_BLOCK_SIZE; block->next_block(), ++blocks) {
    const float bound = block->block_max_score(norms, weight);
    EXPECT_GT(bound, 0.0f);
    for (size_t i = 0; i < block->block_len(); ++i) {
      const DocId d = block->doc(i);
      // Scores come from the source arrays and not from decoded frequencies, so a decoding error
      // could not hide a bound that is too low.
      EXPECT_LE(weight.score(ids[d], tfs[d]), bound) << "doc " << d;
    }
  }
  // 500 documents make three blocks of 128, which is 384, and a tail of 116. The count also proves
  // that the loop above really ran.
  EXPECT_EQ(blocks, 3u);
}

TEST(FieldSerializer, FieldNormsWithoutAWeightAreRefused) {
  std::vector<uint8_t> term_bytes, idx_bytes;
  common::VecWriter term_writer(term_bytes);
  common::CountingWriter idx_writer(std::make_unique<common::VecWriter>(idx_bytes));
  const testing::VecFieldNorms norms(std::vector<uint8_t>(4, 1));
  // The last argument is the missing weight. With frequencies and norms present, block maxima are
  // due but cannot be computed, so creation fails before any term is written.
  auto field = FieldSerializer::create(term_writer, idx_writer, nullptr, IndexRecordOption::WithFreqs, 4, &norms,
                                       nullptr);
  ASSERT_FALSE(field);
  // The error kind marks a wrong call by the user of the class, as opposed to a failed write.
  EXPECT_EQ(field.error().kind(), common::IoErrorKind::InvalidInput);
  // Without frequencies there are no maxima to store.
  EXPECT_TRUE(FieldSerializer::create(term_writer, idx_writer, nullptr, IndexRecordOption::Basic, 4, &norms, nullptr));
}

}  // namespace
}  // namespace teralith
