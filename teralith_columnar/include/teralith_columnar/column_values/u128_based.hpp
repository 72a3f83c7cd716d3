// The compact-space codec of 128-bit columns (IP addresses, 16 bytes read big-endian).
// The distinct values are mapped onto dense codes 1, 2, ... by cutting out the largest
// stretches without values, as long as the bits saved over all values outweigh 36 bits
// per cut; one code per row is bit-packed.
//
// Bytes (VInt: teralith_common/vint.hpp; VIntU128 the same form, up to 19 bytes):
//   header       VInt num_vals; u8 codec 1 (compact space)
//   codes        num_vals codes of num_bits bits (teralith_bitpacker), no padding
//   footer       u64 flags 0; VIntU128 min; VIntU128 max; VIntU128 num_vals; u8 num_bits;
//                VInt number of ranges; per range VIntU128 (start - previous end, the
//                first minus 0) and VIntU128 (end - start)
//   footer len   u32 LE, the footer's bytes
// Range k's codes start at compact_start = 1 + the lengths of the ranges before it.
//
// Thread safety: readers are immutable and shared.

#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "heldbytes/held_bytes.hpp"
#include "teralith_bitpacker/bit_unpacker.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_common/write.hpp"
#include "teralith_columnar/column_values/column_values.hpp"

namespace teralith::columnar {

inline constexpr uint32_t COST_PER_BLANK_IN_BITS = 36;

struct RangeMapping {
  U128 start = 0;
  U128 end = 0;  // inclusive
  uint32_t compact_start = 0;
  uint32_t compact_end() const { return compact_start + static_cast<uint32_t>(end - start + 1) - 1; }
};

class CompactSpace {
 public:
  CompactSpace() = default;
  // Ranges sorted, disjoint; compact starts assigned from 1.
  explicit CompactSpace(std::vector<std::pair<U128, U128>> ranges);

  struct Lookup {
    bool covered = false;
    uint32_t code = 0;    // when covered
    size_t position = 0;  // when not: the first range starting above the value
  };
  Lookup u128_to_compact(U128 value) const;
  // Code 0 and codes past the last range have no value; they give 0.
  U128 compact_to_u128(uint32_t code) const;
  uint32_t amplitude() const { return ranges_.empty() ? 1 : ranges_.back().compact_end(); }
  const std::vector<RangeMapping>& ranges() const { return ranges_; }
  void serialize(std::vector<uint8_t>& out) const;

 private:
  std::vector<RangeMapping> ranges_;
};

CompactSpace get_compact_space(const std::set<U128>& values, uint32_t total_num_values, uint32_t cost_per_blank);

// Trains on the values and writes them (the Iterable is walked twice).
common::IoResult<void> serialize_u128_column_values(const Iterable<U128>& values, common::Write& out);

// Readers of the bytes above: the values themselves, or their compact codes as u64.
common::IoResult<SharedColumnValues<U128>> open_u128_mapped(common::HeldBytes bytes);
common::IoResult<SharedColumnValues<uint64_t>> open_u128_as_compact_u64(common::HeldBytes bytes);

}  // namespace teralith::columnar
