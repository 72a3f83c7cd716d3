// ColumnarReader: opens a columnar file and finds its columns.
//
// File body (the directory's footer already removed):
//   column data    every column's bytes, back to back, in ascending key order
//   column table   a sorted-string table: column key -> byte range in the column data
//   u64 LE         length of the column table
//   u32 LE         number of rows (the segment's documents)
//   8 bytes        format_version::footer()
// Column key: name bytes, 0x00, ColumnType code.
//
// Opening checks the trailer and the table length; listing checks every key and byte
// range, so a file that lies gives invalid data, never a read outside it.
//
// Thread safety: immutable and shared.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "teralith_columnar/dynamic_column.hpp"
#include "teralith_sstable/dictionary.hpp"

namespace teralith::columnar {

class ColumnarReader {
 public:
  static common::IoResult<ColumnarReader> open_inner(const common::FileSlice& body);
  static common::IoResult<ColumnarReader> open(common::HeldBytes body) { return open_inner(common::FileSlice(std::move(body))); }

  uint32_t num_rows() const { return num_rows_; }
  uint32_t format_version() const { return format_version_; }

  // The columns named `name`, whatever their type, in type-code order.
  common::IoResult<std::vector<DynamicColumnHandle>> read_columns(std::string_view name) const;
  // Every column, as (name, handle), in key order. Invalid UTF-8 in names becomes U+FFFD.
  common::IoResult<std::vector<std::pair<std::string, DynamicColumnHandle>>> iter_columns() const;
  // The same with the names' bytes as stored (the merge keeps names byte for byte).
  common::IoResult<std::vector<std::pair<std::string, DynamicColumnHandle>>> iter_columns_raw() const;

 private:
  ColumnarReader(std::shared_ptr<const sstable::Dictionary> table, common::FileSlice data, uint32_t num_rows,
                 uint32_t version)
      : column_table_(std::move(table)), column_data_(std::move(data)), num_rows_(num_rows), format_version_(version) {}
  common::IoResult<DynamicColumnHandle> handle(std::span<const uint8_t> key, common::ByteRange range) const;

  std::shared_ptr<const sstable::Dictionary> column_table_;
  common::FileSlice column_data_;
  uint32_t num_rows_ = 0;
  uint32_t format_version_ = 2;
};

}  // namespace teralith::columnar
