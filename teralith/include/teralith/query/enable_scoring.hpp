// EnableScoring: what the caller of Query::weight needs. Enabled: the searcher and the
// provider of BM25 statistics (the program always passes the searcher itself). Disabled:
// only a schema, and optionally the searcher (counting and deleting need no scores).
//
// Thread safety: a plain value holding references; the referenced objects must outlive it.

#pragma once

#include "teralith/query/bm25_statistics_provider.hpp"
#include "teralith/schema/schema.hpp"

namespace teralith {

class Searcher;

class EnableScoring {
 public:
  static EnableScoring enabled(const Searcher& searcher, const Bm25StatisticsProvider& statistics);
  // The searcher as its own statistics provider.
  static EnableScoring enabled_from_searcher(const Searcher& searcher);
  static EnableScoring disabled(const Schema& schema, const Searcher* searcher = nullptr) {
    return EnableScoring(&schema, searcher, nullptr);
  }

  bool is_scoring_enabled() const { return statistics_ != nullptr; }
  // The searcher's schema when enabled, the given one when disabled.
  const Schema& schema() const { return *schema_; }
  // Always present when enabled; optional when disabled.
  const Searcher* searcher() const { return searcher_; }
  // Present exactly when enabled.
  const Bm25StatisticsProvider* statistics() const { return statistics_; }

 private:
  EnableScoring(const Schema* schema, const Searcher* searcher, const Bm25StatisticsProvider* statistics)
      : schema_(schema), searcher_(searcher), statistics_(statistics) {}
  const Schema* schema_;
  const Searcher* searcher_;
  const Bm25StatisticsProvider* statistics_;
};

}  // namespace teralith
