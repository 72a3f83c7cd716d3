// run_per_segment: the engine's search operation. It builds the query's weight with
// scoring enabled (the statistics provider answering the BM25 statistics), runs the
// collector over every segment of the searcher on the index's executor, and merges the
// per-segment results in segment order.
//
// What it asks of the query layer:
//   query.weight(EnableScoring)                          -> Result<W>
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
#include "teralith/reader/searcher.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

struct EnableScoring {
  const Searcher* searcher = nullptr;
  const Bm25StatisticsProvider* statistics = nullptr;
};

template <class Query, class Collector>
auto run_per_segment(const Searcher& searcher, const Query& query, const Collector& collector,
                     const Bm25StatisticsProvider& statistics)
    -> decltype(collector.merge_fruits({})) {
  auto weight = FW_TRY(query.weight(EnableScoring{&searcher, &statistics}));
  std::vector<uint32_t> ordinals(searcher.segment_readers().size());
  for (uint32_t i = 0; i < ordinals.size(); ++i) ordinals[i] = i;
  auto fruits = FW_TRY(searcher.index().executor().map(
      [&](uint32_t ord) { return collector.collect_segment(weight, ord, searcher.segment_reader(ord)); },
      std::move(ordinals)));
  return collector.merge_fruits(std::move(fruits));
}

}  // namespace teralith
