// How the rows of a merged segment come from the rows of its sources, and the column
// index of a merged column.
//
// Stacked: the sources one after the other, nothing dropped (cumulated_row_ids[i] is the
// running row count up to and including source i). Shuffled: one source row per new row,
// in new-row order, with each source's alive set (absent: nothing deleted there).
//
// Thread safety: plain values, used by the one merge thread.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "teralith_common/alive_bitset.hpp"
#include "teralith_columnar/column_index/column_index.hpp"

namespace teralith::columnar {

struct RowAddr {
  uint32_t segment_ord = 0;
  RowId row_id = 0;
  friend bool operator==(const RowAddr&, const RowAddr&) = default;
};

struct StackMergeOrder {
  std::vector<uint32_t> cumulated_row_ids;
  static StackMergeOrder stack(std::span<const uint32_t> source_num_rows);
  uint32_t num_rows() const { return cumulated_row_ids.empty() ? 0 : cumulated_row_ids.back(); }
  uint32_t offset(size_t source) const { return source == 0 ? 0 : cumulated_row_ids[source - 1]; }
};

struct ShuffleMergeOrder {
  std::vector<RowAddr> new_row_id_to_old_row_id;
  std::vector<std::optional<common::AliveBitSet>> alive_bitsets;
  uint32_t num_rows() const { return static_cast<uint32_t>(new_row_id_to_old_row_id.size()); }
};

using MergeRowOrder = std::variant<StackMergeOrder, ShuffleMergeOrder>;

uint32_t merged_num_rows(const MergeRowOrder& order);

// Calls f(source, row) for every row of the merged segment, in new-row order.
template <class F>
void for_each_merged_row(const MergeRowOrder& order, F&& f) {
  if (const auto* stack = std::get_if<StackMergeOrder>(&order)) {
    for (size_t s = 0; s < stack->cumulated_row_ids.size(); ++s) {
      for (uint32_t r = 0; r < stack->cumulated_row_ids[s] - stack->offset(s); ++r) f(s, r);
    }
  } else {
    for (const RowAddr& a : std::get<ShuffleMergeOrder>(order).new_row_id_to_old_row_id) f(a.segment_ord, a.row_id);
  }
}

Cardinality merged_cardinality(std::span<const ColumnIndex> indexes, const MergeRowOrder& order);

// The merged column's index from one index per source (Empty where a source lacks the
// column).
SerializableColumnIndex merge_column_index(std::span<const ColumnIndex> indexes, const MergeRowOrder& order);

}  // namespace teralith::columnar
