#include <gtest/gtest.h>

#include <cstring>

#include "postings/recorder.hpp"
#include "postings/specialized_postings_writer.hpp"
#include "support/indexing_fixture.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::bytes_of;
using testing::ReadDoc;

struct Occurrence {
  DocId doc;
  uint32_t position;
};

// One term "t" recorded through a writer of kind R into its own inverted index.
template <class R>
struct OneTerm {
  IndexingContext ctx;
  SpecializedPostingsWriter<R> writer;
  stacker::Addr addr;

  explicit OneTerm(const std::vector<Occurrence>& occurrences) {
    for (const auto& o : occurrences) EXPECT_TRUE(writer.record_term(o.doc, o.position, bytes_of("t"), ctx));
    auto it = ctx.term_index.iter();
    addr = it.next()->second;
    EXPECT_FALSE(it.next());
  }
  R recorder() const { return ctx.term_index.arena().read<R>(addr); }
  Bytes bytes() const {
    Bytes out;
    recorder().list().read_to_end(ctx.arena, out);
    return out;
  }
  common::IoResult<void> replay_into(FieldSerializer& field) {
    return SpecializedPostingsWriter<R>::serialize_term(bytes_of("t"), addr, ctx.buffers, ctx, field);
  }
  std::vector<ReadDoc> replay(IndexRecordOption option) {
    const auto w = testing::serialize_field(option, [&](FieldSerializer& field) {
      auto r = replay_into(field);
      EXPECT_TRUE(r) << r.error().display();
    });
    return testing::read_back(w, "t", option);
  }
};

TEST(Recorders, DocIdsOnce) {
  OneTerm<DocIdRecorder> t({{0, 0}, {0, 5}, {3, 1}});
  EXPECT_EQ(t.bytes(), (Bytes{0x80, 0x83}));
  EXPECT_EQ(t.recorder().term_doc_freq(), std::nullopt);
  EXPECT_EQ(t.replay(IndexRecordOption::Basic), (std::vector<ReadDoc>{{0, 0, {}}, {3, 0, {}}}));
  EXPECT_EQ(OneTerm<DocIdRecorder>({{3, 0}, {7, 0}}).bytes(), (Bytes{0x83, 0x84}));
}

TEST(Recorders, TermFrequenciesKeepTheLastInTheRecorder) {
  OneTerm<TermFrequencyRecorder> only({{4, 0}, {4, 1}, {4, 2}});
  EXPECT_EQ(only.bytes(), (Bytes{0x84}));
  EXPECT_EQ(only.recorder().term_doc_freq(), 1u);
  EXPECT_EQ(only.recorder().current_tf(), 3u);
  EXPECT_EQ(only.replay(IndexRecordOption::WithFreqs), (std::vector<ReadDoc>{{4, 3, {}}}));

  OneTerm<TermFrequencyRecorder> two({{3, 0}, {3, 1}, {7, 0}});
  EXPECT_EQ(two.bytes(), (Bytes{0x83, 0x82, 0x84}));
  EXPECT_EQ(two.recorder().current_tf(), 1u);
  EXPECT_EQ(two.recorder().term_doc_freq(), 2u);
  EXPECT_EQ(two.replay(IndexRecordOption::WithFreqs), (std::vector<ReadDoc>{{3, 2, {}}, {7, 1, {}}}));
}

TEST(Recorders, PositionsPlusOneWithDocumentEnds) {
  OneTerm<TfAndPositionRecorder> t({{5, 0}, {5, 2}, {9, 1}});
  EXPECT_EQ(t.bytes(), (Bytes{0x85, 0x81, 0x83, 0x80, 0x84, 0x82}));
  EXPECT_EQ(t.recorder().term_doc_freq(), 2u);
  EXPECT_EQ(t.replay(IndexRecordOption::WithFreqsAndPositions), (std::vector<ReadDoc>{{5, 2, {0, 2}}, {9, 1, {1}}}));
  OneTerm<TfAndPositionRecorder> other({{3, 0}, {3, 4}, {7, 1}});
  EXPECT_EQ(other.bytes(), (Bytes{0x83, 0x81, 0x85, 0x80, 0x84, 0x82}));
  EXPECT_EQ(other.replay(IndexRecordOption::WithFreqsAndPositions),
            (std::vector<ReadDoc>{{3, 2, {0, 4}}, {7, 1, {1}}}));
}

TEST(Recorders, ManyDocumentsReplayAcrossBlocks) {
  std::vector<Occurrence> occ;
  for (DocId d = 0; d < 1000; ++d) {
    for (uint32_t k = 0; k <= d % 3; ++k) occ.push_back({d * 2, k * 7 + d % 5});
  }
  OneTerm<TfAndPositionRecorder> t(occ);
  EXPECT_GT(t.recorder().list().block_num(), 10u);  // the list spans many arena blocks
  const auto got = t.replay(IndexRecordOption::WithFreqsAndPositions);
  ASSERT_EQ(got.size(), 1000u);
  for (DocId d = 0; d < 1000; ++d) {
    ASSERT_EQ(got[d].doc, d * 2);
    ASSERT_EQ(got[d].tf, d % 3 + 1);
    ASSERT_EQ(got[d].deltas[0], d % 5);
  }
}

TEST(Recorders, RecordsAreThePackedListHeaderThenTheCounters) {
  OneTerm<TermFrequencyRecorder> t({{3, 0}, {3, 1}, {7, 0}});
  const auto raw = t.ctx.term_index.arena().slice(t.addr, sizeof(TermFrequencyRecorder));
  uint32_t fields[3];
  std::memcpy(fields, raw.data() + 14, sizeof fields);
  EXPECT_EQ(fields[0], 7u);  // current document
  EXPECT_EQ(fields[1], 1u);  // its term frequency
  EXPECT_EQ(fields[2], 2u);  // documents so far
  uint32_t block_num;
  std::memcpy(&block_num, raw.data(), 4);
  EXPECT_EQ(block_num, 3u);
}

TEST(Recorders, DamagedListIsAnError) {
  OneTerm<TermFrequencyRecorder> t({{3, 0}});
  // Point the recorder's list at a VInt cut before its stop bit.
  stacker::ExpUnrolledLinkedList cut;
  cut.append(Bytes{0x03}, t.ctx.arena);
  auto raw = t.ctx.term_index.arena().slice_mut(t.addr, sizeof(cut));
  std::memcpy(raw.data(), &cut, sizeof(cut));
  testing::serialize_field(IndexRecordOption::WithFreqs, [&](FieldSerializer& field) {
    auto r = t.replay_into(field);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidData);
  });
}

// Points the recorder of `t` at a list holding `bytes`, written into its arena.
template <class R>
void replace_list(OneTerm<R>& t, const Bytes& bytes) {
  stacker::ExpUnrolledLinkedList list;
  list.append(bytes, t.ctx.arena);
  auto raw = t.ctx.term_index.arena().slice_mut(t.addr, sizeof(list));
  std::memcpy(raw.data(), &list, sizeof(list));
}

// Replay decodes the list in place, block by block: a VInt split between two blocks
// must read as one. Blocks hold 8, 16, 32, ... bytes; a byte for the document, `pad`
// one-byte positions, then positions of `width` bytes each over several blocks, so
// that across the pads every way of splitting a VInt falls on every block boundary.
TEST(Recorders, VIntsSplitAcrossBlocksReplayWhole) {
  for (uint32_t width = 1; width <= 5; ++width) {
    for (uint32_t pad = 0; pad < 5; ++pad) {
      SCOPED_TRACE(::testing::Message() << "width " << width << ", pad " << pad);
      const uint32_t first = width == 1 ? pad + 1 : uint32_t{1} << (7 * (width - 1));
      const uint32_t count = width == 1 ? 120 - pad : 1100 / width;
      Bytes list = {0x83};  // document 3
      ReadDoc expected{3, pad + count, {}};
      uint32_t previous = 1;
      auto push = [&](uint32_t v) {
        common::VInt::serialize_into_vec(v, list);
        expected.deltas.push_back(v - previous);
        previous = v;
      };
      for (uint32_t i = 1; i <= pad; ++i) push(i);
      for (uint32_t i = 0; i < count; ++i) push(first + i);
      list.push_back(0x80);  // end of the document
      OneTerm<TfAndPositionRecorder> t({{3, 0}});
      replace_list(t, list);
      ASSERT_GE(t.recorder().list().block_num(), width == 1 ? 7u : 10u);
      EXPECT_EQ(t.bytes(), list);
      EXPECT_EQ(t.replay(IndexRecordOption::WithFreqsAndPositions), std::vector<ReadDoc>{expected});
    }
  }
}

// A list that ends inside a VInt begun in the block before is damaged, as one cut
// inside a single block is.
TEST(Recorders, VIntCutAfterABlockBoundaryIsAnError) {
  OneTerm<TfAndPositionRecorder> t({{3, 0}});
  replace_list(t, Bytes{0x83, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x07, 0x01});
  testing::serialize_field(IndexRecordOption::WithFreqsAndPositions, [&](FieldSerializer& field) {
    auto r = t.replay_into(field);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidData);
  });
}

// An earlier document is an error for the segment writer, never a stop of the process,
// and the term keeps what it had recorded.
template <class R>
void expect_earlier_document_refused() {
  IndexingContext ctx;
  SpecializedPostingsWriter<R> writer;
  ASSERT_TRUE(writer.record_term(5, 0, bytes_of("t"), ctx));
  auto r = writer.record_term(4, 0, bytes_of("t"), ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidInput);
  EXPECT_EQ(r.error().message(), "document 4 recorded after document 5");
  EXPECT_EQ(writer.total_num_tokens(), 1u);
  auto it = ctx.term_index.iter();
  const R recorder = ctx.term_index.arena().read<R>(it.next()->second);
  EXPECT_EQ(recorder.current_doc(), 5u);
}

TEST(Recorders, AnEarlierDocumentIsAnError) {
  expect_earlier_document_refused<DocIdRecorder>();
  expect_earlier_document_refused<TermFrequencyRecorder>();
  expect_earlier_document_refused<TfAndPositionRecorder>();
}

}  // namespace
}  // namespace teralith
