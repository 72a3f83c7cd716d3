#pragma once

// Searchers over real segments (segment_fixture.hpp) and a brute-force model of them:
// the stored texts of every segment, with their deletions, scored from BM25's formula
// over word counts, for comparing queries with an oracle. Documents' words come from a
// small vocabulary with skewed frequencies, so that some terms fill several 128-document
// blocks and others occur a few times.

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/segment_fixture.hpp"
#include "teralith/collector/top_docs.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith/query/bm25.hpp"
#include "teralith/query/term_query.hpp"
#include "teralith/reader/index_reader.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith::testing {

struct ModelSegment {
  std::vector<std::string> docs;
  std::set<DocId> deleted;
};

// The index as plain data: what every oracle reads.
struct SearchModel {
  std::vector<ModelSegment> segments;

  uint64_t total_docs() const {
    uint64_t n = 0;
    for (const auto& s : segments) n += s.docs.size();
    return n;
  }
  uint64_t total_tokens() const {
    uint64_t n = 0;
    for (const auto& s : segments) {
      for (const auto& d : s.docs) n += words_of(d).size();
    }
    return n;
  }
  // Deleted documents included, as the statistics count them.
  uint64_t doc_freq(const std::string& word) const {
    uint64_t n = 0;
    for (const auto& s : segments) {
      for (const auto& d : s.docs) n += term_freq(d, word) > 0 ? 1 : 0;
    }
    return n;
  }
  static uint32_t term_freq(const std::string& doc, const std::string& word) {
    uint32_t n = 0;
    for (const auto& w : words_of(doc)) n += w == word ? 1 : 0;
    return n;
  }
  // The term frequency of `word` in the document, from a table built on first use.
  uint32_t tf(DocAddress a, const std::string& word) const {
    if (tf_tables_.empty()) {
      for (const auto& seg : segments) {
        auto& table = tf_tables_.emplace_back();
        for (const auto& d : seg.docs) {
          auto& counts = table.emplace_back();
          for (const auto& w : words_of(d)) ++counts[w];
        }
      }
    }
    const auto& counts = tf_tables_[a.segment_ord][a.doc_id];
    const auto it = counts.find(word);
    return it == counts.end() ? 0 : it->second;
  }
  bool alive(DocAddress a) const { return segments[a.segment_ord].deleted.count(a.doc_id) == 0; }
  const std::string& text(DocAddress a) const { return segments[a.segment_ord].docs[a.doc_id]; }

  // The term's BM25 weight over the whole index, as a searcher computes it.
  const Bm25Weight& weight(const std::string& word) const {
    auto it = weights_.find(word);
    if (it != weights_.end()) return it->second;
    const float average = static_cast<float>(total_tokens()) / static_cast<float>(total_docs());
    return weights_.emplace(word, Bm25Weight::for_one_term(doc_freq(word), total_docs(), average)).first->second;
  }
  // The document's score for one term (0 when absent).
  float term_score(const std::string& word, DocAddress a) const {
    const uint32_t n = tf(a, word);
    if (n == 0) return 0.0f;
    uint32_t length = 0;
    for (const auto& [w, c] : tf_tables_[a.segment_ord][a.doc_id]) length += c;
    return weight(word).score(fieldnorm_to_id(length), n);
  }
  template <class F>
  void for_each_doc(F&& f) const {
    for (uint32_t s = 0; s < segments.size(); ++s) {
      for (DocId d = 0; d < segments[s].docs.size(); ++d) f(DocAddress{s, d});
    }
  }

  // Filled by weight() and tf(); not part of the model.
  mutable std::map<std::string, Bm25Weight> weights_{};
  mutable std::vector<std::vector<std::map<std::string, uint32_t>>> tf_tables_{};
};

// Writes the model's segments into a fresh index and opens a searcher on them.
class SearchIndex {
 public:
  explicit SearchIndex(SearchModel model) : model_(std::move(model)), index_(create_index(dir_.path())) {
    std::vector<SegmentMeta> metas;
    for (const auto& s : model_.segments) {
      metas.push_back(write_segment(index_, s.docs, std::vector<uint32_t>(s.deleted.begin(), s.deleted.end()), 1));
    }
    commit(index_, metas, 1);
    auto reader = index_.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
    EXPECT_TRUE(reader);
    searcher_.emplace(reader->searcher());
  }

  const Searcher& searcher() const { return *searcher_; }
  const SearchModel& model() const { return model_; }

 private:
  fw::testing::TempDir dir_;
  SearchModel model_;
  Index index_;
  std::optional<Searcher> searcher_;
};

// Random documents (max_docs / 2 to max_docs per segment) over words "w0".."w{vocabulary-1}"; word i is drawn with weight
// 1 / (i + 1), so low words are frequent. Each document is deleted with `delete_rate`.
// Segments differ in document length (up to 4, 12 or 20 words), so their average field
// lengths differ from the index's; within a segment, one run of 100 documents in five
// holds only short ones (1 to 3 words), so that block maxima differ and pruning skips.
inline SearchModel random_model(std::mt19937& rng, size_t num_segments, size_t max_docs, size_t vocabulary,
                                double delete_rate) {
  std::vector<double> weights;
  for (size_t i = 0; i < vocabulary; ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
  std::discrete_distribution<size_t> word(weights.begin(), weights.end());
  std::uniform_int_distribution<size_t> num_docs(std::max<size_t>(1, max_docs / 2), max_docs);
  std::bernoulli_distribution deleted(delete_rate);
  SearchModel model;
  for (size_t s = 0; s < num_segments; ++s) {
    ModelSegment seg;
    std::uniform_int_distribution<size_t> len(1, 4 + 8 * (s % 3));
    std::uniform_int_distribution<size_t> short_len(1, 3);
    const size_t n = num_docs(rng);
    for (size_t d = 0; d < n; ++d) {
      std::string text;
      for (size_t k = (d / 100) % 5 == 2 ? short_len(rng) : len(rng); k > 0; --k) text += "w" + std::to_string(word(rng)) + " ";
      seg.docs.push_back(text);
      if (deleted(rng)) seg.deleted.insert(static_cast<DocId>(d));
    }
    model.segments.push_back(std::move(seg));
  }
  return model;
}

// The best `limit` of (score, address) pairs, best first, ties to the smaller address.
inline std::vector<ScoredAddress> top_k(std::vector<ScoredAddress> all, size_t limit) {
  std::sort(all.begin(), all.end(), ranks_before<DocAddress>);
  if (all.size() > limit) all.resize(limit);
  return all;
}

inline Term body_term(const std::string& w) { return Term::from_field_text(body_field(), w); }

inline TermQuery body_term_query(const std::string& w) { return TermQuery(body_term(w), IndexRecordOption::WithFreqs); }

inline uint32_t float_bits(float v) { return std::bit_cast<uint32_t>(v); }

// Every (score, address) the weight's for_each reports for alive documents, in order.
inline std::vector<ScoredAddress> weight_hits(const Weight& weight, const Searcher& searcher) {
  std::vector<ScoredAddress> out;
  for (uint32_t s = 0; s < searcher.segment_readers().size(); ++s) {
    const SegmentReader& reader = searcher.segment_reader(s);
    EXPECT_TRUE(weight.for_each(reader, [&](DocId d, Score score) {
      if (!reader.alive_bitset() || reader.alive_bitset()->is_alive(d)) out.push_back({score, {s, d}});
    }));
  }
  return out;
}

// The same documents in the same order with bit-identical scores.
inline void expect_same_hits(const std::vector<ScoredAddress>& got, const std::vector<ScoredAddress>& want,
                             const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].doc, want[i].doc) << what << " #" << i;
    EXPECT_EQ(float_bits(got[i].score), float_bits(want[i].score)) << what << " #" << i << " " << got[i].score
                                                                    << " vs " << want[i].score;
  }
}

}  // namespace teralith::testing
