/*
 * Combines the column indexes of several sources into one index that follows a merged row order.
 * The cardinality is settled first and decides what is kept: nothing for one value per row, the
 * ids of non-null rows for at most one, and those ids plus value offsets otherwise. The lists come
 * from a single walk over the merged rows, so new row ids follow the order of that walk.
 */
#include "teralith_columnar/column_index/merge.hpp"

#include <algorithm>

namespace teralith::columnar {

StackMergeOrder StackMergeOrder::stack(std::span<const uint32_t> source_num_rows) {
  StackMergeOrder order;
  uint32_t total = 0;
  // Sources of 3, 0 and 5 rows give 3, 3, 8: the row id at which each source ends.
  for (uint32_t n : source_num_rows) order.cumulated_row_ids.push_back(total += n);
  return order;
}

uint32_t merged_num_rows(const MergeRowOrder& order) {
  return std::visit([](const auto& o) { return o.num_rows(); }, order);
}

namespace {

Cardinality of_count(uint32_t n) {
  return n == 0 ? Cardinality::Optional : n == 1 ? Cardinality::Full : Cardinality::Multivalued;
}

// The cardinality of a source's alive documents.
Cardinality alive_cardinality(const ColumnIndex& index, const common::AliveBitSet& alive) {
  const Cardinality own = index.get_cardinality();
  if (own == Cardinality::Full) return Cardinality::Full;
  Cardinality seen = Cardinality::Full;
  auto it = alive.iter_alive();
  while (auto doc = it.next()) {
    seen = std::max(seen, of_count(index.value_row_ids(*doc).len()));
    // Deleting documents cannot raise a cardinality above the source's own, so the scan stops once
    // it is reached.
    if (seen >= own) return own;
  }
  return seen;
}

struct OwnedRows final : Iterable<RowId> {
  std::vector<RowId> rows;
  std::unique_ptr<Iterator<RowId>> boxed_iter() const override { return SpanIterable<RowId>(rows).boxed_iter(); }
};

}  // namespace

Cardinality merged_cardinality(std::span<const ColumnIndex> indexes, const MergeRowOrder& order) {
  Cardinality result = Cardinality::Full;
  const auto* shuffle = std::get_if<ShuffleMergeOrder>(&order);
  for (size_t s = 0; s < indexes.size(); ++s) {
    Cardinality c = indexes[s].get_cardinality();
    if (shuffle != nullptr) {
      if (s >= shuffle->alive_bitsets.size()) break;
      if (shuffle->alive_bitsets[s]) c = alive_cardinality(indexes[s], *shuffle->alive_bitsets[s]);
    }
    if (c == Cardinality::Multivalued) return c;
    result = std::max(result, c);
  }
  return result;
}

// The rows and offsets are gathered once here; a merge holds one u32 per merged row at
// most, small next to the segments being merged.
SerializableColumnIndex merge_column_index(std::span<const ColumnIndex> indexes, const MergeRowOrder& order) {
  const Cardinality cardinality = merged_cardinality(indexes, order);
  if (cardinality == Cardinality::Full) return {ColumnIndex::Full{}};
  auto docs = std::make_shared<OwnedRows>();
  auto offsets = std::make_shared<OwnedRows>();
  // With the leading 0, value counts 2, 0, 3 give docs {0, 2} and offsets {0, 2, 5}.
  offsets->rows.push_back(0);
  RowId new_row = 0;
  uint32_t total = 0;
  for_each_merged_row(order, [&](size_t s, RowId row) {
    const uint32_t n = s < indexes.size() ? indexes[s].value_row_ids(row).len() : 0;
    if (n > 0) {
      docs->rows.push_back(new_row);
      offsets->rows.push_back(total += n);
    }
    // Null rows advance the id too, which keeps docs in merged row numbers.
    ++new_row;
  });
  const uint32_t num_rows = merged_num_rows(order);
  if (cardinality == Cardinality::Optional) return {SerializableColumnIndex::Optional{docs, num_rows}};
  return {SerializableColumnIndex::Multivalued{docs, offsets, num_rows}};
}

}  // namespace teralith::columnar
