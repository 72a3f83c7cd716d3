#pragma once

// Small random indexes over real segments (segment_fixture.hpp) kept beside their plain
// texts, so that every query can be checked against a brute-force reading of the stored
// documents: what it matches (alive documents only) and, where it scores, with what.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/search_fixture.hpp"
#include "support/segment_fixture.hpp"
#include "teralith/query/query.hpp"
#include "teralith/reader/index_reader.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith::testing {

class OracleIndex {
 public:
  // `segments` segments of up to `max_docs` documents of up to `max_words` words drawn
  // from `vocabulary` (earlier words more often); about one document in six deleted.
  static std::unique_ptr<OracleIndex> random(uint32_t seed, const std::vector<std::string>& vocabulary,
                                             size_t segments, size_t max_docs, size_t max_words) {
    std::mt19937 rng(seed);
    std::vector<std::vector<std::string>> docs(segments);
    std::vector<std::vector<uint32_t>> deleted(segments);
    for (size_t s = 0; s < segments; ++s) {
      const size_t n = 1 + rng() % max_docs;
      for (size_t d = 0; d < n; ++d) {
        const size_t len = rng() % (max_words + 1);
        std::string text;
        for (size_t w = 0; w < len; ++w) {
          // Squaring a uniform draw favours the first words of the vocabulary.
          const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
          const size_t pick = static_cast<size_t>(u * u * static_cast<double>(vocabulary.size()));
          text += (w > 0 ? " " : "") + vocabulary[std::min(pick, vocabulary.size() - 1)];
        }
        docs[s].push_back(text);
        if (rng() % 6 == 0) deleted[s].push_back(static_cast<uint32_t>(d));
      }
    }
    return from_docs(std::move(docs), std::move(deleted));
  }

  static std::unique_ptr<OracleIndex> from_docs(std::vector<std::vector<std::string>> docs,
                                                std::vector<std::vector<uint32_t>> deleted = {}) {
    auto out = std::unique_ptr<OracleIndex>(new OracleIndex());
    out->index_ = std::make_unique<Index>(create_index(out->dir_.path()));
    deleted.resize(docs.size());
    std::vector<SegmentMeta> metas;
    for (size_t s = 0; s < docs.size(); ++s) {
      metas.push_back(write_segment(*out->index_, docs[s], deleted[s], 1));
      out->deleted_.emplace_back(deleted[s].begin(), deleted[s].end());
    }
    commit(*out->index_, metas, 2);
    out->docs_ = std::move(docs);
    auto reader = out->index_->reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
    EXPECT_TRUE(reader);
    out->searcher_ = std::make_unique<Searcher>(reader->searcher());
    return out;
  }

  const Searcher& searcher() const { return *searcher_; }
  const Index& index() const { return *index_; }

  // The alive documents whose words satisfy `pred`.
  std::set<DocAddress> expected(const std::function<bool(const std::vector<std::string>&, DocAddress)>& pred) const {
    std::set<DocAddress> out;
    for (uint32_t s = 0; s < docs_.size(); ++s) {
      for (DocId d = 0; d < docs_[s].size(); ++d) {
        if (deleted_[s].count(d) == 0 && pred(words_of(docs_[s][d]), {s, d})) out.insert({s, d});
      }
    }
    return out;
  }

  // The alive documents the query matches, with their scores, walking each segment's
  // scorer (boost 1); the query's count (scoring disabled) must agree unless told otherwise.
  std::map<DocAddress, float> run(const Query& query, bool scoring, bool check_count = true) const {
    const auto scoring_mode =
        scoring ? EnableScoring::enabled_from_searcher(*searcher_) : EnableScoring::disabled(searcher_->schema(), searcher_.get());
    auto weight = query.weight(scoring_mode);
    EXPECT_TRUE(weight) << (weight ? "" : weight.error().display());
    std::map<DocAddress, float> out;
    if (!weight) return out;
    for (uint32_t s = 0; s < searcher_->segment_readers().size(); ++s) {
      auto scorer = (*weight)->scorer(searcher_->segment_reader(s), 1.0f);
      EXPECT_TRUE(scorer);
      if (!scorer) continue;
      for (DocId d = (*scorer)->doc(); d != DOC_END; d = (*scorer)->advance()) {
        if (deleted_[s].count(d) == 0) out[{s, d}] = (*scorer)->score();
      }
    }
    if (!check_count) return out;
    const auto count = query.count(*searcher_);
    EXPECT_TRUE(count);
    if (count) {
      EXPECT_EQ(*count, out.size()) << query.debug();
    }
    return out;
  }

  std::set<DocAddress> matches(const Query& query) const {
    std::set<DocAddress> out;
    for (const auto& [address, score] : run(query, false)) out.insert(address);
    return out;
  }

  const std::vector<std::vector<std::string>>& docs() const { return docs_; }

 private:
  OracleIndex() = default;
  fw::testing::TempDir dir_;
  std::unique_ptr<Index> index_;
  std::vector<std::vector<std::string>> docs_;
  std::vector<std::set<DocId>> deleted_;
  std::unique_ptr<Searcher> searcher_;
};

// Addresses of documents of the first segment.
inline std::set<DocAddress> first_segment_docs(std::initializer_list<DocId> ids) {
  std::set<DocAddress> out;
  for (DocId d : ids) out.insert({0, d});
  return out;
}

}  // namespace teralith::testing
