#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/postings_fixture.hpp"
#include "teralith_common/binary_serializable.hpp"

namespace teralith {
namespace {

using testing::DocPostings;
using testing::TermPostings;
using testing::VecFieldNorms;
using testing::write_field;
using testing::WrittenField;

using testing::kBasic;
using testing::kFreqs;
using testing::kPositions;

// `n` documents from `first`, gaps 1..max_gap, frequencies 1..max_tf with positions.
TermPostings random_term(std::string term, size_t n, std::mt19937& rng, DocId first = 0, uint32_t max_gap = 20,
                         uint32_t max_tf = 6) {
  TermPostings t{std::move(term), {}, true};
  DocId doc = first;
  for (size_t i = 0; i < n; ++i) {
    DocPostings d{doc, {}, 0};
    const uint32_t tf = 1 + rng() % max_tf;
    uint32_t pos = rng() % 50;
    for (uint32_t k = 0; k < tf; ++k) {
      d.positions.push_back(pos);
      pos += 1 + rng() % 30;
    }
    t.docs.push_back(d);
    doc += 1 + rng() % max_gap;
  }
  return t;
}

TEST(PostingsSerializer, ShortTermIsItsTailAlone) {
  std::mt19937 rng(1);
  const WrittenField w = write_field({random_term("a", 127, rng)}, kFreqs);
  const TermInfo t = w.info("a");
  EXPECT_EQ(t.doc_freq, 127u);
  // No skip length: the first byte is the first document's VInt.
  EXPECT_EQ(w.idx_section[8], 0x80);  // document 0
}

TEST(PostingsSerializer, OneFullBlockHasSkipLengthEntryAndNoTail) {
  TermPostings t{"a", {}, true};
  for (DocId d = 0; d < 128; ++d) t.docs.push_back({d, {}, 1});
  const WrittenField w = write_field({t}, kFreqs);
  const auto& b = w.idx_section;
  ASSERT_EQ(b[8], 0x88);  // 8 bytes of skip data
  EXPECT_EQ(common::load_le<uint32_t>(std::span(b).subspan(9)), 127u);
  EXPECT_EQ(b[13], 0x40);  // width 0, strictly increasing
  EXPECT_EQ(b[14], 0);     // frequency width
  EXPECT_EQ(b.size(), 8u + 1 + 8);  // consecutive documents, all frequencies 1: no block bytes
}

TEST(PostingsSerializer, OneHundredTwentyNineDocumentsWithFreqs) {
  TermPostings t{"a", {}, true};
  for (DocId d = 0; d < 129; ++d) t.docs.push_back({d * 2, {}, d == 128 ? 5u : 2u});
  const WrittenField w = write_field({t}, kFreqs);
  const auto& b = w.idx_section;
  ASSERT_EQ(b[8], 0x88);
  EXPECT_EQ(common::load_le<uint32_t>(std::span(b).subspan(9)), 254u);
  EXPECT_EQ(b[13], 0x40 | 1);  // every gap 2: deltas minus one are 1
  EXPECT_EQ(b[14], 1);         // frequencies 2 minus one
  // skip (9 bytes), documents (16), frequencies (16), then the tail: delta 2, frequency 5.
  ASSERT_EQ(b.size(), 8u + 9 + 16 + 16 + 2);
  EXPECT_EQ(b[b.size() - 2], 0x82);
  EXPECT_EQ(b[b.size() - 1], 0x85);
}

TEST(PostingsSerializer, BasicFieldsIgnoreRecordTermFreq) {
  TermPostings t{"a", {}, true};
  for (DocId d = 0; d < 300; ++d) t.docs.push_back({d * 3, {}, 7});
  const WrittenField w = write_field({t}, kBasic);
  EXPECT_EQ(w.idx_section[8], 0x8A);  // two 5-byte entries
  // Two blocks of documents (width 2: gaps of 3) and a tail of 44 one-byte deltas.
  EXPECT_EQ(w.idx_section.size(), 8u + 1 + 10 + 2 * 32 + 44);
  SegmentPostings p = w.postings("a", kPositions);
  EXPECT_EQ(p.term_freq(), 1u);
}

TEST(PostingsSerializer, FieldWithoutTermsIsTheHeaderAlone) {
  const WrittenField w = write_field({}, kPositions, nullptr, 12345);
  EXPECT_EQ(w.idx_section.size(), 8u);
  EXPECT_EQ(common::load_le<uint64_t>(w.idx_section), 12345u);
  EXPECT_EQ(w.dictionary().num_terms(), 0u);
}

TEST(PostingsSerializer, MisuseIsReportedAsErrors) {
  std::vector<uint8_t> term, idx, pos;
  common::VecWriter term_writer(term);
  common::CountingWriter idx_writer(std::make_unique<common::VecWriter>(idx));
  common::VecWriter pos_writer(pos);
  auto field = FieldSerializer::create(term_writer, idx_writer, &pos_writer, kPositions, 0, nullptr, nullptr);
  ASSERT_TRUE(field);
  EXPECT_TRUE((*field)->close_term());  // no open term: nothing
  const std::vector<uint8_t> key = {'k'};
  ASSERT_TRUE((*field)->new_term(key, 1, true));
  auto twice = (*field)->new_term(key, 1, true);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().display(), "Called new_term, while the previous term was not closed.");
  const std::vector<uint32_t> one = {4};
  EXPECT_FALSE((*field)->write_doc(3, 2, one));  // two occurrences, one position
  ASSERT_TRUE((*field)->write_doc(3, 1, one));
  ASSERT_TRUE((*field)->close());  // closes the open term first
  auto dict = TermDictionary::open(common::FileSlice(term));
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->get("k").value()->doc_freq, 1u);
}

// Walks `p` and compares it with what was written.
void expect_reads_back(SegmentPostings& p, const WrittenField& w, const TermPostings& t, IndexRecordOption requested) {
  const bool freqs = has_freq(w.option) && has_freq(requested) && t.record_freq;
  const bool positions = has_positions(w.option) && has_positions(requested) && t.record_freq;
  std::vector<uint32_t> got_positions;
  for (const auto& d : t.docs) {
    ASSERT_EQ(p.doc(), d.doc);
    ASSERT_EQ(p.term_freq(), freqs ? d.tf() : 1u);
    ASSERT_TRUE(p.positions(got_positions));
    if (positions) {
      ASSERT_EQ(got_positions, d.positions);
    } else {
      ASSERT_TRUE(got_positions.empty());
    }
    p.advance();
  }
  EXPECT_EQ(p.doc(), DOC_END);
  EXPECT_EQ(p.advance(), DOC_END);
  EXPECT_FALSE(p.corruption());
}

// Reads everything back through SegmentPostings and compares with what was written.
void expect_round_trip(const WrittenField& w, const TermPostings& t, IndexRecordOption requested) {
  SegmentPostings p = w.postings(t.term, requested);
  expect_reads_back(p, w, t, requested);
}

class PostingsRoundTrip : public ::testing::TestWithParam<IndexRecordOption> {};

TEST_P(PostingsRoundTrip, ListsOfEveryLengthReadBackExactly) {
  std::mt19937 rng(42);
  std::vector<TermPostings> terms;
  const std::vector<size_t> lengths = {1, 2, 127, 128, 129, 255, 256, 257, 1000, 20000};
  for (size_t i = 0; i < lengths.size(); ++i) {
    terms.push_back(random_term("t" + std::to_string(100 + i), lengths[i], rng, i % 2 ? 0 : 7, i % 3 ? 20 : 2000));
  }
  // A term without frequencies in a field with them, as non-text JSON values are.
  TermPostings plain = random_term("u_plain", 300, rng);
  plain.record_freq = false;
  terms.push_back(plain);
  const WrittenField w = write_field(terms, GetParam());
  for (const auto& t : terms) {
    for (auto requested : {kBasic, kFreqs, kPositions}) expect_round_trip(w, t, requested);
  }
}

// One SegmentPostings read into again and again must not keep anything of the list
// before: long after short, a term without frequencies after one with them, a list
// walked to its end or left at its first document, positions asked for or not.
TEST_P(PostingsRoundTrip, ListsReadIntoOneReusedPostingsReadBackExactly) {
  std::mt19937 rng(43);
  std::vector<TermPostings> terms;
  const std::vector<size_t> lengths = {1, 3, 127, 128, 129, 300, 1000};
  for (size_t i = 0; i < lengths.size(); ++i) {
    terms.push_back(random_term("t" + std::to_string(100 + i), lengths[i], rng, i % 2 ? 0 : 5, i % 3 ? 20 : 900, 1 + i * 3));
  }
  for (size_t n : {5u, 200u}) {
    TermPostings plain = random_term("u_plain" + std::to_string(1000 + n), n, rng);  // names in term order
    plain.record_freq = false;
    terms.push_back(plain);
  }
  const WrittenField w = write_field(terms, GetParam());
  const InvertedIndexReader reader = w.reader();
  std::vector<size_t> order;
  for (int round = 0; round < 6; ++round) {
    for (size_t i = 0; i < terms.size(); ++i) order.push_back(i);
  }
  std::shuffle(order.begin(), order.end(), rng);
  SegmentPostings reused = SegmentPostings::empty();
  for (size_t k = 0; k < order.size(); ++k) {
    const TermPostings& t = terms[order[k]];
    const IndexRecordOption requested = std::array{kBasic, kFreqs, kPositions}[k % 3];
    ASSERT_TRUE(reader.read_postings_from_terminfo_into(w.info(t.term), requested, reused));
    if (k % 4 == 3) continue;  // left unread: the next read must not care
    SCOPED_TRACE(t.term + " read " + std::to_string(k));
    expect_reads_back(reused, w, t, requested);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, PostingsRoundTrip, ::testing::Values(kBasic, kFreqs, kPositions));

TEST(SegmentPostings, ReadingADamagedListIntoPostingsFailsAndTheNextReadIsWhole) {
  std::mt19937 rng(44);
  const TermPostings a = random_term("a", 700, rng);
  const TermPostings b = random_term("b", 40, rng);
  const WrittenField w = write_field({a, b}, kPositions);
  const InvertedIndexReader reader = w.reader();
  SegmentPostings reused = SegmentPostings::empty();
  ASSERT_TRUE(reader.read_postings_from_terminfo_into(w.info("a"), kPositions, reused));
  TermInfo wrong_count = w.info("a");
  wrong_count.doc_freq = 1000;  // a skip entry too many
  TermInfo outside = w.info("b");
  outside.positions_range.end = w.pos_section.size() + 1;
  TermInfo no_positions = w.info("b");
  no_positions.positions_range.end = no_positions.positions_range.start;  // not even the block count
  for (const TermInfo& bad : {wrong_count, outside, no_positions}) {
    auto r = reader.read_postings_from_terminfo_into(bad, kPositions, reused);
    ASSERT_FALSE(r);
    ASSERT_TRUE(reader.read_postings_from_terminfo_into(w.info("b"), kPositions, reused));
    expect_reads_back(reused, w, b, kPositions);
    ASSERT_TRUE(reader.read_postings_from_terminfo_into(w.info("a"), kPositions, reused));
    expect_reads_back(reused, w, a, kPositions);
  }
}

TEST(SegmentPostings, SeekAgreesWithALinearScan) {
  std::mt19937 rng(3);
  const TermPostings t = random_term("s", 5000, rng, 0, 40);
  const WrittenField w = write_field({t}, kFreqs);
  for (int trial = 0; trial < 50; ++trial) {
    SegmentPostings p = w.postings("s", kFreqs);
    DocId target = 0;
    while (true) {
      target += rng() % (trial % 2 ? 30 : 3000);
      if (target > DOC_END) target = DOC_END;
      auto it = std::lower_bound(t.docs.begin(), t.docs.end(), target,
                                 [](const DocPostings& d, DocId x) { return d.doc < x; });
      const DocId expected = it == t.docs.end() ? DOC_END : it->doc;
      const DocId before = p.doc();
      const DocId got = p.seek(target);
      if (before >= target) {
        ASSERT_EQ(got, before);  // never backwards
        continue;
      }
      ASSERT_EQ(got, expected) << "target " << target;
      if (got == DOC_END) break;
      ASSERT_EQ(p.term_freq(), it->tf());
      if (rng() % 3 == 0) {
        // Mix in plain steps.
        const DocId next = p.advance();
        ++it;
        ASSERT_EQ(next, it == t.docs.end() ? DOC_END : it->doc);
        if (next == DOC_END) break;
      }
    }
  }
}

// The query layer seeks to doc + 1, which is DOC_END + 1 once a list is done; every
// target above DOC_END must end the list at once, from any position.
TEST(SegmentPostings, SeekPastTheEndEndsTheList) {
  std::mt19937 rng(11);
  for (size_t n : {size_t{0}, size_t{5}, size_t{128}, size_t{300}}) {
    const TermPostings t = random_term("e", n, rng);
    const WrittenField w = write_field({t}, kFreqs);
    for (DocId target : {DOC_END + 1, DOC_END + 2, ~DocId{0}}) {
      SegmentPostings fresh = n == 0 ? SegmentPostings::empty() : w.postings("e", kFreqs);
      EXPECT_EQ(fresh.seek(target), DOC_END) << n;
      EXPECT_EQ(fresh.advance(), DOC_END);
      if (n == 0) continue;
      SegmentPostings done = w.postings("e", kFreqs);
      while (done.doc() != DOC_END) done.advance();
      EXPECT_EQ(done.seek(target), DOC_END);
      BlockSegmentPostings blocks = w.block_postings("e", kFreqs);
      EXPECT_EQ(blocks.doc(blocks.seek(target)), DOC_END);
    }
  }
}

TEST(BlockSegmentPostings, SkipToBlockAgreesWithALinearScanOfBlockEnds) {
  std::mt19937 rng(4);
  const TermPostings t = random_term("s", 3000, rng, 0, 50);
  const WrittenField w = write_field({t}, kFreqs);
  for (int trial = 0; trial < 30; ++trial) {
    BlockSegmentPostings b = w.block_postings("s", kFreqs);
    DocId target = 0;
    while (target < DOC_END) {
      target += rng() % 5000;
      b.skip_to_block(target);
      // The block that may hold target: the first whose last document is >= target.
      size_t block = 0;
      while (block * 128 + 127 < t.docs.size() && t.docs[block * 128 + 127].doc < target) ++block;
      const bool tail = block * 128 + 127 >= t.docs.size();
      ASSERT_EQ(b.last_doc_in_block(), tail ? DOC_END : t.docs[block * 128 + 127].doc);
      b.load_block();
      if (block * 128 < t.docs.size()) {
        ASSERT_EQ(b.doc(0), t.docs[block * 128].doc);
      } else {
        ASSERT_EQ(b.doc(0), DOC_END);
      }
      if (tail) break;
    }
  }
}

TEST(BlockSegmentPostings, EdgeCasesOfBlocksAndTails) {
  // No documents at all.
  auto empty = BlockSegmentPostings::open(0, common::FileSlice(), kFreqs, kFreqs);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->block_len(), 0u);
  EXPECT_EQ(empty->doc(0), DOC_END);
  EXPECT_EQ(empty->doc(127), DOC_END);

  std::mt19937 rng(5);
  const TermPostings t = random_term("x", 300, rng);
  const WrittenField w = write_field({t}, kFreqs);
  BlockSegmentPostings b = w.block_postings("x", kFreqs);
  EXPECT_EQ(b.block_len(), 128u);
  b.next_block();
  EXPECT_EQ(b.block_len(), 128u);
  b.next_block();
  EXPECT_EQ(b.block_len(), 44u);
  EXPECT_EQ(b.doc(43), t.docs[299].doc);
  for (size_t i = 44; i < 128; ++i) ASSERT_EQ(b.doc(i), DOC_END);
  b.next_block();
  EXPECT_EQ(b.block_len(), 0u);

  // seek above the last document exhausts; seek within the block does not reload.
  BlockSegmentPostings s = w.block_postings("x", kFreqs);
  const DocId last_in_first = s.last_doc_in_block();
  EXPECT_EQ(s.seek(last_in_first), 127u);
  EXPECT_TRUE(s.block_is_loaded());
  EXPECT_EQ(s.last_doc_in_block(), last_in_first);
  EXPECT_EQ(s.doc(s.seek(t.docs[299].doc + 1)), DOC_END);
  EXPECT_EQ(s.last_doc_in_block(), DOC_END);
}

TEST(BlockSegmentPostings, ShortSkipEntriesReadAsBasic) {
  std::mt19937 rng(6);
  TermPostings json_number = random_term("n", 260, rng);
  json_number.record_freq = false;
  const WrittenField w = write_field({json_number}, kPositions);
  EXPECT_EQ(w.idx_section[8], 0x8A);  // 5-byte entries
  BlockSegmentPostings b = w.block_postings("n", kPositions);
  EXPECT_EQ(b.freq_reading(), BlockSegmentPostings::FreqReading::NotRecorded);
  for (size_t i = 0; i < 128; ++i) ASSERT_EQ(b.freq(i), 1u);
}

// Maxima stored per block must bound every score of the block, or pruning could skip a
// document that belongs in the top hits.
TEST(BlockMax, StoredMaximaBoundEveryScoreOfTheirBlock) {
  std::mt19937 rng(7);
  const uint32_t num_docs = 60000;
  std::vector<uint8_t> ids(num_docs);
  for (auto& id : ids) id = static_cast<uint8_t>(rng() % 90);
  const VecFieldNorms norms(ids);
  std::vector<TermPostings> terms;
  for (int i = 0; i < 6; ++i) terms.push_back(random_term("b" + std::to_string(i), 128 * (2 + i) + i * 17, rng, 0, 30, 1 + i * 60));
  const WrittenField w = write_field(terms, kFreqs, &norms, uint64_t{num_docs} * 20);
  for (const auto& t : terms) {
    const testing::TestBm25 weight(t.docs.size(), num_docs, 20.0f);
    BlockSegmentPostings b = w.block_postings(t.term, kFreqs);
    size_t at = 0;
    while (b.block_len() > 0) {
      const float bound = b.block_max_score(norms, weight);
      float best = 0.0f;
      for (size_t i = 0; i < b.block_len(); ++i, ++at) {
        ASSERT_EQ(b.doc(i), t.docs[at].doc);
        const float s = weight.score(ids[b.doc(i)], t.docs[at].tf());
        ASSERT_LE(s, bound) << t.term << " doc " << b.doc(i);
        best = std::max(best, s);
      }
      // Below the frequency cap the stored maximum is exact: a document reaches it.
      bool capped = false;
      for (size_t i = at - b.block_len(); i < at; ++i) capped = capped || t.docs[i].tf() >= 255;
      if (!capped) {
        EXPECT_EQ(best, bound);
      }
      b.next_block();
    }
  }
}

TEST(BlockMax, CapsTiesAndMissingWeights) {
  const VecFieldNorms norms(std::vector<uint8_t>(200, 10));
  TermPostings t{"m", {}, true};
  for (DocId d = 0; d < 128; ++d) t.docs.push_back({d, {}, d == 50 ? 300u : 1u});
  const WrittenField w = write_field({t}, kFreqs, &norms, 2000);
  // Entry: last doc (4), width byte, frequency width, id, capped frequency.
  EXPECT_EQ(w.idx_section[9 + 6], 10);
  EXPECT_EQ(w.idx_section[9 + 7], 255);
  BlockSegmentPostings b = w.block_postings("m", kFreqs);
  const testing::TestBm25 weight(1, 200, 10.0f);
  // A stored 255 reads as the largest frequency: the bound is close to the weight itself.
  EXPECT_GT(b.block_max_score(norms, weight), weight.weight() * 0.99f);

  // Equal factors: the later document wins.
  std::vector<uint8_t> ids(200, 10);
  ids[3] = 20;
  ids[90] = 20;
  const VecFieldNorms two(ids);
  TermPostings ties{"t", {}, true};
  for (DocId d = 0; d < 128; ++d) ties.docs.push_back({d, {}, (d == 3 || d == 90) ? 9u : 1u});
  const WrittenField tw = write_field({ties}, kFreqs, &two, 2000);
  EXPECT_EQ(tw.idx_section[9 + 6], 20);
  EXPECT_EQ(tw.idx_section[9 + 7], 9);

  // Without field norms (or with none covering a document) the maxima are zero.
  const WrittenField none = write_field({t}, kFreqs, nullptr, 2000);
  EXPECT_EQ(none.idx_section[9 + 6], 0);
  EXPECT_EQ(none.idx_section[9 + 7], 0);
  const VecFieldNorms empty_norms({});
  const WrittenField zero = write_field({t}, kFreqs, &empty_norms, 2000);
  EXPECT_EQ(zero.idx_section[9 + 7], 0);
}

TEST(BlockMax, TailBoundBeforeLoadingIsTheWeightsMaximum) {
  const VecFieldNorms norms(std::vector<uint8_t>(100, 5));
  TermPostings t{"q", {}, true};
  for (DocId d = 0; d < 10; ++d) t.docs.push_back({d * 3, {}, d + 1});
  const WrittenField w = write_field({t}, kFreqs, &norms, 500);
  const testing::TestBm25 weight(10, 100, 5.0f);
  BlockSegmentPostings b = w.block_postings("q", kFreqs);
  b.skip_to_block(0);  // stays; the tail is loaded at open
  float exact = 0.0f;
  for (size_t i = 0; i < 10; ++i) exact = std::max(exact, weight.score(5, b.freq(i)));
  EXPECT_EQ(b.block_max_score(norms, weight), exact);
}

TEST(SegmentPostings, DocSetContract) {
  const WrittenField one = write_field({{"o", {{7, {}, 2}}, true}}, kFreqs);
  SegmentPostings p = one.postings("o", kFreqs);
  EXPECT_EQ(p.doc(), 7u);
  EXPECT_EQ(p.advance(), DOC_END);
  EXPECT_EQ(p.advance(), DOC_END);

  TermPostings hundred{"h", {}, true};
  for (DocId d = 0; d < 100; ++d) hundred.docs.push_back({d * 2, {}, 1});
  const WrittenField w = write_field({hundred}, kFreqs);
  SegmentPostings s = w.postings("h", kFreqs);
  s.seek(10);
  EXPECT_EQ(s.seek(4), 10u);  // never backwards
  EXPECT_EQ(s.doc(), 10u);
  const auto end = s.seek_exact(DOC_END);
  EXPECT_FALSE(end.found);
  EXPECT_EQ(end.doc, DOC_END);
  EXPECT_EQ(s.doc(), 10u);
  const auto hit = s.seek_exact(40);
  EXPECT_TRUE(hit.found);
  EXPECT_EQ(s.doc(), 40u);
  const auto miss = s.seek_exact(41);
  EXPECT_FALSE(miss.found);
  EXPECT_EQ(miss.doc, 42u);

  SegmentPostings f = w.postings("h", kFreqs);
  std::array<DocId, 64> buf;
  EXPECT_EQ(f.fill_buffer(buf), 64u);
  EXPECT_EQ(buf[63], 126u);
  EXPECT_EQ(f.doc(), 128u);
  EXPECT_EQ(f.fill_buffer(buf), 36u);
  EXPECT_EQ(f.fill_buffer(buf), 0u);
  EXPECT_EQ(f.size_hint(), 100u);
  EXPECT_EQ(f.cost(), 100u);
}

TEST(SegmentPostings, CountsAliveDocuments) {
  TermPostings ten{"c", {}, true};
  for (DocId d = 0; d < 10; ++d) ten.docs.push_back({d, {}, 1});
  const WrittenField w = write_field({ten}, kFreqs);
  const std::vector<uint32_t> deleted = {1, 3, 5, 7, 9};
  const auto alive = common::AliveBitSet::from_deleted_docs(deleted, 10);
  SegmentPostings p = w.postings("c", kFreqs);
  EXPECT_EQ(p.doc_freq_given_deletes(alive), 5u);
  EXPECT_EQ(p.doc(), 0u);  // the copy counted, not the postings
  EXPECT_EQ(p.count(alive), 5u);
  EXPECT_EQ(p.doc(), DOC_END);
  EXPECT_EQ(w.postings("c", kFreqs).count_including_deleted(), 10u);
  // Documents beyond the alive set's range (only damaged lists have them) count as deleted.
  const auto small = common::AliveBitSet::from_deleted_docs({}, 4);
  EXPECT_EQ(w.postings("c", kFreqs).doc_freq_given_deletes(small), 4u);
  EXPECT_EQ(w.postings("c", kFreqs).count(small), 4u);
}

// Short lists are counted inside their one block, longer ones by walking: both count
// from the current document on, whatever the document ids.
TEST(SegmentPostings, AliveCountFromTheCurrentDocumentForEveryLength) {
  std::mt19937 rng(12);
  std::vector<TermPostings> terms;
  for (size_t n : {1u, 10u, 127u, 128u, 129u, 300u}) terms.push_back(random_term("n" + std::to_string(1000 + n), n, rng));
  const WrittenField w = write_field(terms, kPositions);
  DocId max_doc = 0;
  for (const auto& t : terms) max_doc = std::max(max_doc, t.docs.back().doc + 1);
  std::vector<uint32_t> deleted;
  for (DocId d = 0; d < max_doc; ++d) {
    if (rng() % 3 == 0) deleted.push_back(d);
  }
  const auto alive = common::AliveBitSet::from_deleted_docs(deleted, max_doc);
  for (const auto& t : terms) {
    for (size_t skipped : {size_t{0}, size_t{1}, t.docs.size() / 2, t.docs.size() - 1, t.docs.size()}) {
      SegmentPostings p = w.postings(t.term, kPositions);
      for (size_t i = 0; i < skipped; ++i) p.advance();
      uint32_t expected = 0;
      for (size_t i = skipped; i < t.docs.size(); ++i) expected += alive.is_alive(t.docs[i].doc) ? 1 : 0;
      EXPECT_EQ(p.doc_freq_given_deletes(alive), expected) << t.term << " after " << skipped;
      EXPECT_EQ(p.doc(), skipped < t.docs.size() ? t.docs[skipped].doc : DOC_END);  // the postings did not move
    }
  }
}

// Positions read after seeks that skip documents and whole blocks, and read twice or not
// at all for some documents, are those of the document the postings stand on.
TEST(SegmentPostings, PositionsFollowSeeksAcrossBlocks) {
  TermPostings t{"s", {}, true};
  for (DocId d = 0; d < 700; d += 2) {
    std::vector<uint32_t> positions;
    for (uint32_t i = 0; i <= d % 5; ++i) positions.push_back(d + 3 * i);
    t.docs.push_back({d, positions});
  }
  const WrittenField w = write_field({t}, kPositions);
  SegmentPostings p = w.postings("s", kPositions);
  std::vector<uint32_t> out;
  // 20 then 356: slot 10 of the first block, then slot 50 of the second; 450 then 600:
  // a later slot, then an earlier one of the next block.
  for (DocId target : {0u, 1u, 10u, 11u, 20u, 356u, 357u, 450u, 600u, 601u, 698u}) {
    const DocId d = p.seek(target);
    ASSERT_EQ(d, target + target % 2);
    for (int twice = 0; twice < 2; ++twice) {
      out.clear();
      ASSERT_TRUE(p.positions(out));
      EXPECT_EQ(out, t.docs[d / 2].positions) << "doc " << d;
    }
  }
}

TEST(SegmentPostings, PositionsWithOffset) {
  const WrittenField w = write_field({{"p", {{4, {2, 5, 9}, 0}}, true}}, kPositions);
  SegmentPostings p = w.postings("p", kPositions);
  std::vector<uint32_t> out;
  ASSERT_TRUE(p.append_positions_with_offset(10, out));
  EXPECT_EQ(out, (std::vector<uint32_t>{12, 15, 19}));
  ASSERT_TRUE(p.append_positions_with_offset(10, out));
  EXPECT_EQ(out.size(), 6u);
  SegmentPostings without = w.postings("p", kFreqs);
  std::vector<uint32_t> untouched = {1};
  ASSERT_TRUE(without.append_positions_with_offset(0, untouched));
  EXPECT_EQ(untouched, (std::vector<uint32_t>{1}));
}

TEST(PostingsDamage, OpeningAndWalkingDamagedListsNeverEscapes) {
  std::mt19937 rng(9);
  const TermPostings t = random_term("d", 700, rng);
  const WrittenField w = write_field({t}, kPositions);
  const TermInfo info = w.info("d");
  const std::vector<uint8_t> good(w.idx_section.begin() + 8, w.idx_section.end());
  auto walk = [&](const std::vector<uint8_t>& bytes, uint32_t doc_freq) {
    auto b = BlockSegmentPostings::open(doc_freq, common::FileSlice(bytes), kPositions, kPositions);
    if (!b) return;
    SegmentPostings p(std::move(*b), std::nullopt);
    DocId prev = 0;
    bool first = true;
    for (DocId d = p.doc(); d != DOC_END; d = p.advance()) {
      ASSERT_TRUE(first || d > prev);  // damaged lists still keep the contract
      ASSERT_LT(d, DOC_END);
      prev = d;
      first = false;
      (void)p.term_freq();
    }
  };
  for (size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= static_cast<uint8_t>(1u << (at % 8));
    walk(bad, info.doc_freq);
  }
  for (size_t cut = 0; cut < good.size(); cut += 11) walk(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)), info.doc_freq);
  for (uint32_t df : {0u, 1u, 127u, 128u, 699u, 701u, 100000u}) walk(good, df);
  // A truncated block is found while decoding and kept as corruption.
  std::vector<uint8_t> flipped = good;
  flipped[flipped.size() / 2] ^= 0xFF;
  if (auto b = BlockSegmentPostings::open(info.doc_freq, common::FileSlice(flipped), kPositions, kPositions)) {
    SegmentPostings p(std::move(*b), std::nullopt);
    while (p.advance() != DOC_END) {
    }
    (void)p.corruption();
  }
}

}  // namespace
}  // namespace teralith
