// The block-address store of a version-3 index: the byte range and first ordinal of
// every block, in store blocks of 128 blocks, each stored as bit-packed deviations from
// two straight lines.
//
// Store block header, 36 bytes (little-endian):
//   0  u64 offset of its packed bytes from the start of the packed data
//   8  u64 reference start (start of its first block)
//   16 u64 reference ordinal (first ordinal of its first block)
//   24 u32 range slope rs     28 u32 ordinal slope os
//   32 u8  ordinal width ow   33 u8 range width rw
//   34 u16 number of blocks - 1
// Packed bytes of n blocks, with s_i, o_i the start and first ordinal of block i minus
// the references, e the end of block n-1 minus the reference start, and the shifts
// 2^(rw-1), 2^(ow-1): for i = 1..n-1 the values s_i - rs*i + range shift (rw bits) and
// o_i - os*i + ordinal shift (ow bits); then e - rs*n + range shift (rw bits); LSB first
// (teralith_bitpacker), flushed at the end of each store block.
//
// Thread safety: the writer belongs to one table writer; the store is immutable.

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "heldbytes/held_bytes.hpp"
#include "teralith_sstable/sstable_writer.hpp"

namespace teralith::sstable {

inline constexpr size_t kStoreBlockLen = 128;
inline constexpr size_t kStoreHeaderLen = 36;

class BlockAddrStoreWriter {
 public:
  // Writes a store block into the buffers after every 128th address.
  void write_block_meta(const BlockAddr& addr);
  // Writes the pending addresses as a last store block (nothing when none).
  void flush_block();
  const std::vector<uint8_t>& headers() const { return headers_; }
  const std::vector<uint8_t>& packed() const { return packed_; }

 private:
  std::vector<uint8_t> headers_;
  std::vector<uint8_t> packed_;
  std::vector<BlockAddr> pending_;
};

// The slope and bit width that the writer chooses for points (i, v), i >= 1.
struct FittedLine {
  uint32_t slope = 0;
  uint8_t num_bits = 0;
};
FittedLine fit_line(const std::vector<std::pair<uint64_t, uint64_t>>& points);

class BlockAddrStore {
 public:
  BlockAddrStore() = default;
  BlockAddrStore(common::HeldBytes headers, common::HeldBytes packed)
      : headers_(std::move(headers)), packed_(std::move(packed)) {}

  // None past the last block, and for a store block whose header or packed data is
  // damaged (a width above 56, packed data shorter than the entry needs).
  std::optional<BlockAddr> block_addr(uint64_t block) const;
  // The last block whose first ordinal is at or below `ord`, with its address; none when
  // the store is empty or damaged.
  std::optional<std::pair<uint64_t, BlockAddr>> find_block_for_ord(uint64_t ord) const;

 private:
  struct Header {
    uint64_t offset, ref_start, ref_ord;
    uint32_t rs, os;
    uint8_t ow, rw;
    uint16_t count;
  };
  size_t num_store_blocks() const { return headers_.len() / kStoreHeaderLen; }
  Header header(size_t m) const;
  // The store block's packed bytes, none when its offset lies past the packed data or
  // its widths are out of range.
  std::optional<std::span<const uint8_t>> packed_of(const Header& h) const;

  common::HeldBytes headers_;
  common::HeldBytes packed_;
};

}  // namespace teralith::sstable
