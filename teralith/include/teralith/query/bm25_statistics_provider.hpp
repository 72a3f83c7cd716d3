// Bm25StatisticsProvider: where the statistics of a BM25 weight come from. The searcher
// answers them over all its segments; tests answer them from fixed figures.
//
// Thread safety: implementations are read from one query's threads at once.

#pragma once

#include <cstdint>

#include "teralith/error.hpp"
#include "teralith/schema/field.hpp"
#include "teralith/schema/term.hpp"

namespace teralith {

class Bm25StatisticsProvider {
 public:
  virtual ~Bm25StatisticsProvider() = default;
  virtual Result<uint64_t> total_num_tokens(Field field) const = 0;
  virtual Result<uint64_t> total_num_docs() const = 0;
  virtual Result<uint64_t> doc_freq(const Term& term) const = 0;
};

}  // namespace teralith
