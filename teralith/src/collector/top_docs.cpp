/*
 * Collects the best-scoring documents in two stages. Each segment keeps its own top candidates
 * while scanning, feeding the current threshold back to the weight so that weaker documents can be
 * skipped. The merge then pushes the segment results through one more bounded collector, sorts
 * them and cuts off the offset.
 */
#include "teralith/collector/top_docs.hpp"

#include <limits>

#include "heldbytes/panic.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

constexpr float kLowest = std::numeric_limits<float>::lowest();

}  // namespace

TopDocs TopDocs::with_limit(size_t limit) {
  if (limit == 0) heldbytes::panic("Limit must be greater than 0.");
  return TopDocs(limit);
}

Result<std::vector<ScoredAddress>> collect_segment_top_k(size_t top_n, const Weight& weight,
                                                         const SegmentReader& reader, uint32_t segment_ord) {
  TopNComputer<DocId> top(top_n);
  if (const auto& alive = reader.alive_bitset()) {
    // Set before the scan because the callback dereferences threshold() after its first push, when
    // the buffer need not be full.
    top.set_threshold(kLowest);
    float last = kLowest;
    FW_TRY(weight.for_each_pruning(kLowest, reader, [&](DocId doc, Score score) {
      // A deleted document leaves the threshold as it was, so it never takes a place from a live
      // one.
      if (!is_alive_doc(*alive, doc)) return last;
      top.push({score, doc});
      last = *top.threshold();
      return last;
    }));
  } else {
    FW_TRY(weight.for_each_pruning(kLowest, reader, [&](DocId doc, Score score) {
      top.push({score, doc});
      return top.threshold().value_or(kLowest);
    }));
  }
  top.truncate_if_needed();
  std::vector<ScoredAddress> out;
  out.reserve(top.buffer().size());
  for (const auto& e : top.buffer()) out.push_back({e.score, DocAddress{segment_ord, e.doc}});
  return out;
}

Result<std::vector<ScoredAddress>> TopDocs::collect_segment(const Weight& weight, uint32_t segment_ord,
                                                            const SegmentReader& reader) const {
  return collect_segment_top_k(limit_ + offset_, weight, reader, segment_ord);
}

Result<std::vector<ScoredAddress>> TopDocs::merge_fruits(std::vector<std::vector<ScoredAddress>> fruits) const {
  // With limit 10 and offset 20, each segment offers up to 30 hits; the merge keeps 30, then drops
  // 20.
  const size_t top_n = limit_ + offset_;
  if (offset_ >= top_n) return std::vector<ScoredAddress>{};
  TopNComputer<DocAddress> top(top_n);
  for (const auto& fruit : fruits) {
    for (const ScoredAddress& e : fruit) top.push(e);
  }
  top.truncate_if_needed();
  std::vector<ScoredAddress> out = std::move(top).into_buffer();
  std::sort(out.begin(), out.end(), ranks_before<DocAddress>);
  // Clamped because there may be fewer hits than the offset: 5 hits with offset 20 give an empty
  // result.
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(offset_, out.size())));
  return out;
}

}  // namespace teralith
