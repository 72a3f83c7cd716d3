// ColumnarWriter: collects the fast-field values of one segment in memory arenas and
// writes them as a columnar file (reader.hpp).
//
// Each column records its values as operations in a byte list of the shared arena: one
// metadata byte (bit 6: value 1 / new document 0; bits 0-5: payload length) and the
// payload: a new document's id in the fewest little-endian bytes; a numerical value as a
// type byte (0 I64, 1 U64, 2 F64) and the value (I64 zigzag, U64 as is) in the fewest
// little-endian bytes, F64 always its 8 bytes; a bool as one byte; an IP address as its
// 16 bytes; a text or bytes value as its unordered dictionary id in the fewest bytes.
//
// Thread safety: a writer belongs to the one indexing worker that fills it.

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "teralith_common/write.hpp"
#include "teralith_columnar/value.hpp"
#include "teralith_stacker/arena_hashmap.hpp"
#include "teralith_stacker/memory_arena.hpp"
#include "teralith_stacker/shared_arena_hashmap.hpp"

namespace teralith::columnar {

class ColumnarWriter {
 public:
  ColumnarWriter() = default;

  // Documents must come in non-decreasing order per column.
  void record_numerical(DocId doc, std::string_view column, NumericalValue value);
  void record_datetime(DocId doc, std::string_view column, int64_t timestamp_nanos);
  void record_bool(DocId doc, std::string_view column, bool value);
  // The 16 bytes of an IPv6 address in network order.
  void record_ip_addr(DocId doc, std::string_view column, std::span<const uint8_t, 16> address);
  void record_str(DocId doc, std::string_view column, std::string_view value);
  void record_bytes(DocId doc, std::string_view column, std::span<const uint8_t> value);

  // Declares a column so that it is written even without values; I64, U64 and F64 force
  // the numerical column's type. REQUIRES: sort_values_within_row only for Str and Bytes;
  // a forced type that the values so far do not fit (stops the program).
  void record_column_type(std::string_view column, ColumnType type, bool sort_values_within_row);

  // Bytes in use: 1 MiB per page of the seven arenas, 8 per slot of the maps and of the
  // dictionaries.
  size_t mem_usage() const;
  // Bytes actually held: as mem_usage, but each arena counts the bytes it handed out
  // rather than whole pages (a new writer holds its map tables and little else). What an
  // indexing budget is measured against.
  size_t used_bytes() const;

  // Writes the columnar file for `num_rows` documents (every recorded document below it).
  common::IoResult<void> serialize(uint32_t num_rows, common::Write& out);

 private:
  struct ColumnRef;
  void record_dictionary_value(DocId doc, std::string_view column, ColumnType type, std::span<const uint8_t> value);
  // The map tables and dictionaries, and each arena as `arena_bytes` counts it.
  size_t held_bytes(size_t (stacker::MemoryArena::*arena_bytes)() const) const;

  stacker::ArenaHashMap numerical_, datetime_, bool_, ip_addr_, bytes_, str_;
  stacker::MemoryArena arena_;
  std::vector<stacker::SharedArenaHashMap> dictionaries_;
};

}  // namespace teralith::columnar
