#pragma once

// Real segments on a real directory: every component file written through the index's
// managed directory (postings, positions and terms through the serializer, documents
// through the document store writer, field norms and fast fields through their writers,
// and the delete file), and commits that replace meta.json atomically. Documents are texts
// whose words, split on blanks, are the terms of the "body" field, stored as well; the
// fast field "rank" holds each document's number.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "postings/inverted_index_serializer.hpp"
#include "support/postings_fixture.hpp"
#include "teralith/directory/managed_directory.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith/fastfield/fast_fields.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith/index/index.hpp"
#include "teralith/index/index_meta.hpp"
#include "teralith/schema/owned_value.hpp"
#include "teralith/schema/term.hpp"
#include "teralith/store/store_writer.hpp"
#include "teralith_common/alive_bitset.hpp"

namespace teralith::testing {

inline Schema body_schema() {
  SchemaBuilder b;
  b.add_text_field("body", TextOptions().set_indexing_options(TextFieldIndexing().set_index_option(
                               IndexRecordOption::WithFreqsAndPositions)) |
                               STORED);
  b.add_text_field("unindexed", TextOptions() | STORED);
  NumericOptions fast;
  fast.fast = true;
  b.add_field(FieldEntry("rank", FieldType::u64(fast)));
  return std::move(b).build();
}

inline Field body_field() { return Field(0); }
inline Field rank_field() { return Field(2); }

inline std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The ".fieldnorm" and ".fast" files: each document's number of words, and its number.
inline void write_fieldnorms_and_fast_fields(const Index& index, const Segment& segment,
                                             const std::vector<std::string>& docs) {
  FieldNormsWriter norms = FieldNormsWriter::for_schema(index.schema());
  auto fast = FastFieldsWriter::from_schema_and_tokenizer_manager(index.schema(), TokenizerManager::default_manager());
  ASSERT_TRUE(fast);
  for (DocId d = 0; d < docs.size(); ++d) {
    norms.record(d, body_field(), static_cast<uint32_t>(words_of(docs[d]).size()));
    CompactDoc doc;
    ASSERT_TRUE(doc.push_field_value(rank_field(), OwnedValue::u64(d)));
    ASSERT_TRUE(fast->add_document(doc));
  }
  norms.fill_up_to_max_doc(static_cast<uint32_t>(docs.size()));
  FieldNormsSerializer serializer(std::move(*segment.open_write(SegmentComponent::FieldNorms)));
  ASSERT_TRUE(norms.serialize(serializer));
  ASSERT_TRUE(serializer.close());
  auto fast_file = segment.open_write(SegmentComponent::FastFields);
  ASSERT_TRUE(fast_file);
  ASSERT_TRUE(fast->serialize(**fast_file));
  ASSERT_TRUE(common::terminate(std::move(*fast_file)));
}

// Writes one segment of `docs`; `deleted` documents get a delete file with `delete_opstamp`.
inline SegmentMeta write_segment(const Index& index, const std::vector<std::string>& docs,
                                 const std::vector<uint32_t>& deleted = {}, Opstamp delete_opstamp = 0) {
  const Segment segment = index.new_segment().with_max_doc(static_cast<uint32_t>(docs.size()));
  const Field body = body_field();
  // term -> doc -> positions
  std::map<std::string, std::map<DocId, std::vector<uint32_t>>> postings;
  std::vector<uint8_t> norms;
  uint64_t tokens = 0;
  for (DocId d = 0; d < docs.size(); ++d) {
    const auto words = words_of(docs[d]);
    for (uint32_t p = 0; p < words.size(); ++p) postings[words[p]][d].push_back(p);
    norms.push_back(fieldnorm_to_id(static_cast<uint32_t>(words.size())));
    tokens += words.size();
  }
  const VecFieldNorms fieldnorms(norms);
  auto serializer = InvertedIndexSerializer::open(segment, test_bm25_factory());
  EXPECT_TRUE(serializer);
  {
    auto field = serializer->new_field(body, tokens, &fieldnorms);
    EXPECT_TRUE(field);
    for (const auto& [word, by_doc] : postings) {
      const Term term = Term::from_field_text(body, word);
      EXPECT_TRUE((*field)->new_term(term.serialized_value_bytes(), static_cast<uint32_t>(by_doc.size()), true));
      for (const auto& [doc, positions] : by_doc) {
        std::vector<uint32_t> deltas;
        uint32_t prev = 0;
        for (uint32_t p : positions) {
          deltas.push_back(p - prev);
          prev = p;
        }
        EXPECT_TRUE((*field)->write_doc(doc, static_cast<uint32_t>(positions.size()), deltas));
      }
      EXPECT_TRUE((*field)->close_term());
    }
    EXPECT_TRUE((*field)->close());
  }
  EXPECT_TRUE(serializer->close());

  write_fieldnorms_and_fast_fields(index, segment, docs);

  const IndexSettings& settings = index.settings();
  auto store = StoreWriter::create(std::move(*segment.open_write(SegmentComponent::Store)),
                                   settings.docstore_compression, settings.docstore_blocksize,
                                   settings.docstore_compress_dedicated_thread);
  EXPECT_TRUE(store);
  for (const auto& text : docs) {
    CompactDoc doc;
    EXPECT_TRUE(doc.add_text(body, text));
    EXPECT_TRUE(store->store(doc, index.schema()));
  }
  EXPECT_TRUE(std::move(*store).close());

  if (deleted.empty()) return segment.meta();
  const SegmentMeta with_deletes = segment.meta().with_delete_meta(static_cast<uint32_t>(deleted.size()), delete_opstamp);
  common::BitSet alive = common::BitSet::with_max_value_and_full(static_cast<uint32_t>(docs.size()));
  for (uint32_t d : deleted) alive.remove(d);
  auto file = Segment(index, with_deletes).open_write(SegmentComponent::Delete);
  EXPECT_TRUE(file);
  EXPECT_TRUE(common::write_alive_bitset(alive, **file));
  EXPECT_TRUE(common::terminate(std::move(*file)));
  return with_deletes;
}

// Replaces meta.json with these segments (each file is durable before the meta names it).
inline void commit(const Index& index, std::vector<SegmentMeta> segments, Opstamp opstamp) {
  IndexMeta meta = IndexMeta::with_schema(index.schema(), index.settings());
  meta.segments = std::move(segments);
  meta.opstamp = opstamp;
  auto r = save_metas(meta, index.directory());
  EXPECT_TRUE(r) << r.error().display();
}

// A fresh index in `folder` (a real folder: memory maps, meta-file watching).
inline Index create_index(const std::filesystem::path& folder, IndexSettings settings = {}) {
  auto dir = MmapDirectory::open(folder);
  EXPECT_TRUE(dir);
  auto managed = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(std::move(*dir)));
  EXPECT_TRUE(managed);
  EXPECT_TRUE(save_new_metas(body_schema(), settings, *managed));
  return Index::open_from_metas(std::move(*managed), IndexMeta::with_schema(body_schema(), settings),
                                SegmentMetaInventory());
}

}  // namespace teralith::testing
