#include <gtest/gtest.h>

#include "postings/recorder.hpp"
#include "support/postings_fixture.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;

struct Occurrence {
  DocId doc;
  uint32_t position;
};

template <class R>
Bytes record_all(R& recorder, const std::vector<Occurrence>& occurrences) {
  Bytes list;
  bool first = true;
  for (const auto& o : occurrences) {
    const auto bytes = recorder.record(o.doc, o.position, first);
    list.insert(list.end(), bytes.span().begin(), bytes.span().end());
    first = false;
  }
  return list;
}

struct Replayed {
  DocId doc;
  uint32_t tf;
  std::vector<uint32_t> deltas;
  friend bool operator==(const Replayed&, const Replayed&) = default;
};

// Replays through a real field serializer and reads the result back.
template <class R>
std::vector<Replayed> replay(const R& recorder, const Bytes& list, IndexRecordOption option) {
  std::vector<uint32_t> buffer;
  const std::string term = "t";
  const auto w = testing::serialize_field(option, [&](FieldSerializer& field) {
    auto r = serialize_term(std::span(reinterpret_cast<const uint8_t*>(term.data()), 1), recorder, list, field, buffer);
    EXPECT_TRUE(r) << r.error().display();
  });
  std::vector<Replayed> out;
  SegmentPostings p = w.postings(term, option);
  std::vector<uint32_t> positions;
  for (DocId d = p.doc(); d != DOC_END; d = p.advance()) {
    EXPECT_TRUE(p.positions(positions));
    std::vector<uint32_t> deltas;
    uint32_t prev = 0;
    for (uint32_t x : positions) {
      deltas.push_back(x - prev);
      prev = x;
    }
    out.push_back({d, has_freq(option) ? p.term_freq() : 0, deltas});
  }
  return out;
}

TEST(Recorders, DocIdsOnce) {
  DocIdRecorder r;
  const Bytes list = record_all(r, {{0, 0}, {0, 5}, {3, 1}});
  EXPECT_EQ(list, (Bytes{0x80, 0x83}));
  EXPECT_EQ(replay(r, list, IndexRecordOption::Basic), (std::vector<Replayed>{{0, 0, {}}, {3, 0, {}}}));
  DocIdRecorder r2;
  EXPECT_EQ(record_all(r2, {{3, 0}, {7, 0}}), (Bytes{0x83, 0x84}));
}

TEST(Recorders, TermFrequenciesKeepTheLastInTheRecorder) {
  TermFrequencyRecorder only;
  const Bytes one = record_all(only, {{4, 0}, {4, 1}, {4, 2}});
  EXPECT_EQ(one, (Bytes{0x84}));
  EXPECT_EQ(only.term_doc_freq(), 1u);
  EXPECT_EQ(replay(only, one, IndexRecordOption::WithFreqs), (std::vector<Replayed>{{4, 3, {}}}));

  TermFrequencyRecorder two;
  const Bytes list = record_all(two, {{3, 0}, {3, 1}, {7, 0}});
  EXPECT_EQ(list, (Bytes{0x83, 0x82, 0x84}));
  EXPECT_EQ(two.current_tf, 1u);
  EXPECT_EQ(two.term_doc_freq(), 2u);
  EXPECT_EQ(replay(two, list, IndexRecordOption::WithFreqs), (std::vector<Replayed>{{3, 2, {}}, {7, 1, {}}}));
}

TEST(Recorders, PositionsPlusOneWithDocumentEnds) {
  TfAndPositionRecorder r;
  const Bytes list = record_all(r, {{5, 0}, {5, 2}, {9, 1}});
  EXPECT_EQ(list, (Bytes{0x85, 0x81, 0x83, 0x80, 0x84, 0x82}));
  EXPECT_EQ(r.term_doc_freq(), 2u);
  EXPECT_EQ(replay(r, list, IndexRecordOption::WithFreqsAndPositions),
            (std::vector<Replayed>{{5, 2, {0, 2}}, {9, 1, {1}}}));
  TfAndPositionRecorder r2;
  const Bytes other = record_all(r2, {{3, 0}, {3, 4}, {7, 1}});
  EXPECT_EQ(other, (Bytes{0x83, 0x81, 0x85, 0x80, 0x84, 0x82}));
  EXPECT_EQ(replay(r2, other, IndexRecordOption::WithFreqsAndPositions),
            (std::vector<Replayed>{{3, 2, {0, 4}}, {7, 1, {1}}}));
}

TEST(Recorders, ManyDocumentsReplayAcrossBlocks) {
  TfAndPositionRecorder r;
  std::vector<Occurrence> occ;
  for (DocId d = 0; d < 1000; ++d) {
    for (uint32_t k = 0; k <= d % 3; ++k) occ.push_back({d * 2, k * 7 + d % 5});
  }
  const Bytes list = record_all(r, occ);
  const auto got = replay(r, list, IndexRecordOption::WithFreqsAndPositions);
  ASSERT_EQ(got.size(), 1000u);
  for (DocId d = 0; d < 1000; ++d) {
    ASSERT_EQ(got[d].doc, d * 2);
    ASSERT_EQ(got[d].tf, d % 3 + 1);
    ASSERT_EQ(got[d].deltas[0], d % 5);
  }
}

TEST(Recorders, DamagedListsAreErrors) {
  TermFrequencyRecorder r;
  std::vector<uint32_t> buffer;
  const Bytes cut = {0x03};  // no stop bit
  const std::string term = "t";
  testing::serialize_field(IndexRecordOption::WithFreqs, [&](FieldSerializer& field) {
    EXPECT_FALSE(serialize_term(std::span(reinterpret_cast<const uint8_t*>(term.data()), 1), r, cut, field, buffer));
  });
}

TEST(JsonTerms, KeysJoinThePathAndTheTermBytes) {
  JsonTermKeys keys;
  const Bytes x = {0x73, 'x'};
  const auto k1 = keys.key(0, "a", x);
  EXPECT_EQ(Bytes(k1.begin(), k1.end()), (Bytes{0x61, 0x00, 0x73, 0x78}));
  const Bytes y = {0x75, 0, 0, 0, 0, 0, 0, 0, 1};
  const auto k2 = keys.key(0, "a", y);
  EXPECT_EQ(Bytes(k2.begin(), k2.end()), (Bytes{0x61, 0x00, 0x75, 0, 0, 0, 0, 0, 0, 0, 1}));
  const auto k3 = keys.key(1, std::string_view("b\0c", 3), x);
  EXPECT_EQ(Bytes(k3.begin(), k3.end()), (Bytes{'b', '0', 'c', 0x00, 0x73, 0x78}));
}

TEST(JsonTerms, TextKeepsTheFieldsRecorderOthersKeepDocuments) {
  const RecorderKind positions = RecorderKind::TfAndPosition;
  EXPECT_EQ(json_term_recorder_kind(Bytes{0x73, 'x'}, positions).value(), positions);
  for (uint8_t code : {0x62, 0x64, 0x66, 0x68, 0x69, 0x6A, 0x6F, 0x70, 0x75}) {
    EXPECT_EQ(json_term_recorder_kind(Bytes{code}, positions).value(), RecorderKind::DocId) << int(code);
  }
  auto bad = json_term_recorder_kind(Bytes{0x01}, positions);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "Invalid type code in JSON term");
  EXPECT_EQ(recorder_kind_for(IndexRecordOption::WithFreqs), RecorderKind::TermFrequency);
}

}  // namespace
}  // namespace teralith
