// search: the engine's search operation. It builds the query's weight with scoring
// enabled (the statistics provider answering the BM25 statistics; the searcher itself
// for `search`), runs the collector over every segment of the searcher on the index's
// executor, and merges the per-segment results in segment order.
//
// What it asks of the query and the collector:
//   query.weight(EnableScoring)                          -> Result<W> (W or a pointer to it)
//   collector.collect_segment(const W&, u32 segment ordinal, const SegmentReader&)
//                                                        -> Result<SegmentFruit>
//   collector.merge_fruits(std::vector<SegmentFruit>)   -> Result<Fruit>
// collect_segment must be safe to call for several segments at once.
//
// Thread safety: as safe as the query's weight and the collector.

#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "teralith/core/executor.hpp"
#include "teralith/query/enable_scoring.hpp"
#include "teralith/reader/searcher.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

namespace search_detail {
template <class W>
const auto& deref(const W& w) {
  if constexpr (requires { *w; }) {
    return *w;
  } else {
    return w;
  }
}
}  // namespace search_detail

template <class Query, class Collector>
auto run_per_segment(const Searcher& searcher, const Query& query, const Collector& collector,
                     const Bm25StatisticsProvider& statistics)
    -> decltype(collector.merge_fruits({})) {
  auto weight = FW_TRY(query.weight(EnableScoring::enabled(searcher, statistics)));
  const auto& w = search_detail::deref(weight);
  std::vector<uint32_t> ordinals(searcher.segment_readers().size());
  for (uint32_t i = 0; i < ordinals.size(); ++i) ordinals[i] = i;
  auto fruits = FW_TRY(searcher.index().executor().map(
      [&](uint32_t ord) { return collector.collect_segment(w, ord, searcher.segment_reader(ord)); },
      std::move(ordinals)));
  return collector.merge_fruits(std::move(fruits));
}

// The searcher as its own statistics provider.
template <class Query, class Collector>
auto search(const Searcher& searcher, const Query& query, const Collector& collector)
    -> decltype(collector.merge_fruits({})) {
  return run_per_segment(searcher, query, collector, searcher);
}

}  // namespace teralith
