// Query: a tree of plain values, built by the query parser or by code, that knows
// nothing about an index. Asked for a Weight with an EnableScoring, it fixes what depends
// on the whole searcher (BM25 statistics, which fields exist and how they are indexed).
//
// Type identity: callers recognise a concrete query behind a box with dynamic_cast.
//
// Thread safety: a query is immutable once built.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "teralith/error.hpp"
#include "teralith/query/enable_scoring.hpp"
#include "teralith/query/explanation.hpp"
#include "teralith/query/fn_ref.hpp"
#include "teralith/query/weight.hpp"
#include "teralith/reader/searcher.hpp"
#include "teralith/schema/term.hpp"

namespace teralith {

class Query;
using BoxedQuery = std::unique_ptr<Query>;
// Called with every term the query looks up and whether it needs its positions.
using QueryTermVisitor = FnRef<void(const Term&, bool needs_positions)>;

class Query {
 public:
  virtual ~Query() = default;

  // A deep copy.
  virtual BoxedQuery box_clone() const = 0;
  // The debug text, e.g. "TermQuery(Term(field=0, type=Str, \"a\"))".
  virtual std::string debug() const = 0;
  virtual Result<BoxedWeight> weight(const EnableScoring& scoring) const = 0;
  // The weight's explanation of the document, scoring enabled with the searcher as its
  // own statistics provider. A segment_ord outside the searcher is InvalidArgument.
  virtual Result<Explanation> explain(const Searcher& searcher, DocAddress address) const;
  // The matching live documents over every segment, scoring disabled.
  virtual Result<uint64_t> count(const Searcher& searcher) const;
  virtual void query_terms(QueryTermVisitor /*visitor*/) const {}
};

// A boost or other f32 as the debug texts write it: the shortest decimal that reads back
// as the same f32, without exponent and without a zero fraction (2.0 is "2", 2.5 "2.5").
std::string float_debug(float value);

}  // namespace teralith
