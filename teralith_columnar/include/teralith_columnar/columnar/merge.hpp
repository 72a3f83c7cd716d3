// merge_columnar: writes the columnar file of a merged segment from its sources' files.
// Columns are grouped by name (bytes as stored) and type category (numerical types
// together), typed (numerical columns of different types coerced to one), and their
// indexes, values and dictionaries merged in the order the MergeRowOrder gives.
//
// Thread safety: runs on one merge thread; the sources are read-only.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "teralith_columnar/column_index/merge.hpp"
#include "teralith_columnar/columnar/reader.hpp"

namespace teralith::columnar {

enum class ColumnTypeCategory : uint8_t { Numerical = 0, Bytes = 1, Str = 2, Bool = 3, IpAddr = 4, DateTime = 5 };
ColumnTypeCategory category_of(ColumnType type);

// `readers` in segment order, one per source of `order`; `required` columns are written
// even when no source has them.
common::IoResult<void> merge_columnar(std::span<const ColumnarReader* const> readers,
                                      std::span<const std::pair<std::string, ColumnType>> required,
                                      const MergeRowOrder& order, common::Write& out);

// Merges the dictionaries of Str or Bytes columns (absent ones as empty) and writes the
// merged column body: dictionary, index, remapped term ordinals, u32 index length, u32
// dictionary length.
common::IoResult<void> merge_bytes_or_str_column(const SerializableColumnIndex& index,
                                                 std::span<const std::optional<BytesColumn>> columns,
                                                 const MergeRowOrder& order, common::Write& out);

}  // namespace teralith::columnar
