// Values of sorted-string tables, per kind of table:
//   Empty   dictionaries of text and bytes columns: no value, the value of a key is its
//           ordinal; a block's values section is empty.
//   Range   the column table of a columnar file: a byte range per key. A block's values
//           section is the Leb128 count of boundaries (keys + 1), then every boundary
//           minus the previous one (the first minus 0): the first key's start, then each
//           key's end. The ranges of one block are back to back.
//
// Thread safety: writers belong to one table writer.

#pragma once

#include <cstdint>
#include <vector>

#include "teralith_common/file_slice.hpp"

namespace teralith::sstable {

// BlockIndex: the values of a version-2 index (block addresses), read only.
enum class ValueKind : uint8_t { Empty, Range, BlockIndex };

struct EmptyValue {};

class EmptyValueWriter {
 public:
  using Value = EmptyValue;
  void write(const EmptyValue&) {}
  void serialize_block(std::vector<uint8_t>&) {}
};

class RangeValueWriter {
 public:
  using Value = common::ByteRange;
  // REQUIRES: within a block, every range after the first starts where the previous ended.
  void write(const common::ByteRange& range);
  // Appends the values section and empties the writer for the next block.
  void serialize_block(std::vector<uint8_t>& out);

 private:
  std::vector<uint64_t> boundaries_;
};

}  // namespace teralith::sstable
