/*
 * Packs block addresses into store blocks and finds them again by block number or by ordinal. The
 * writer collects addresses until a store block is full, fits one line to the block starts and one
 * to the first ordinals, and packs what the lines miss; flush_block must be called once more at
 * the end for a partial group. The reader decodes single entries straight from the bits, without
 * unpacking the rest. Only the last end of a store block is stored, so the blocks within it must
 * lie back to back.
 */
#include "block_addr_store.hpp"

#include <algorithm>
#include <cstring>

#include "teralith_bitpacker/bit_packer.hpp"
#include "teralith_common/binary_serializable.hpp"

namespace teralith::sstable {

using bitpacker::compute_num_bits;

// Takes the points with the lowest and highest v / i and uses their combined rise over their
// combined run as the slope. For (1, 10) and (2, 30) the ratios are 10 and 15, the slope is (10 +
// 30 + 1) / 3 = 13 and the deviations are -3 and 4. The largest magnitude, 4, needs 3 bits, so the
// width is 4. Without points the slope is 0.
FittedLine fit_line(const std::vector<std::pair<uint64_t, uint64_t>>& points) {
  std::pair<uint64_t, uint64_t> low{1, 0}, high{1, 0};
  uint32_t low_ratio = 0, high_ratio = 0;
  bool first = true;
  for (const auto& p : points) {
    const uint32_t ratio = static_cast<uint32_t>(p.second / p.first);
    if (first || ratio <= low_ratio) low = p, low_ratio = ratio;
    if (first || ratio >= high_ratio) high = p, high_ratio = ratio;
    first = false;
  }
  // Adding d / 2 before dividing rounds to the nearest integer. Both runs start at 1 at least, so
  // d is never 0.
  const uint64_t d = low.first + high.first;
  const uint32_t slope = static_cast<uint32_t>((low.second + high.second + d / 2) / d);
  uint64_t max_dev = 0;
  for (const auto& [i, v] : points) {
    const int64_t diff = static_cast<int64_t>(v - uint64_t{slope} * i);
    max_dev = std::max(max_dev, diff < 0 ? uint64_t(0) - static_cast<uint64_t>(diff) : static_cast<uint64_t>(diff));
  }
  // The extra bit makes room for the sign: with 4 bits the shift is 8, and deviations -3 and 4 are
  // stored as 5 and 12.
  return {slope, static_cast<uint8_t>(compute_num_bits(max_dev) + 1)};
}

void BlockAddrStoreWriter::write_block_meta(const BlockAddr& addr) {
  pending_.push_back(addr);
  if (pending_.size() == kStoreBlockLen) flush_block();
}

void BlockAddrStoreWriter::flush_block() {
  if (pending_.empty()) return;
  const uint64_t n = pending_.size();
  const uint64_t ref_start = pending_[0].start, ref_ord = pending_[0].first_ord;
  const uint64_t e = pending_.back().end - ref_start;
  std::vector<std::pair<uint64_t, uint64_t>> range_points, ord_points;
  // Block 0 has no point, since its start and first ordinal are the references themselves.
  for (uint64_t i = 1; i < n; ++i) {
    range_points.emplace_back(i, pending_[i].start - ref_start);
    ord_points.emplace_back(i, pending_[i].first_ord - ref_ord);
  }
  // The end of the last block acts as the start of a block n, so a store block of one address
  // still has a range point.
  range_points.emplace_back(n, e);
  const FittedLine range = fit_line(range_points), ord = fit_line(ord_points);

  // The offset has to be taken before anything of this store block is packed.
  common::append_le<uint64_t>(packed_.size(), headers_);
  common::append_le<uint64_t>(ref_start, headers_);
  common::append_le<uint64_t>(ref_ord, headers_);
  common::append_le<uint32_t>(range.slope, headers_);
  common::append_le<uint32_t>(ord.slope, headers_);
  headers_.push_back(ord.num_bits);
  headers_.push_back(range.num_bits);
  common::append_le<uint16_t>(static_cast<uint16_t>(n - 1), headers_);

  const uint64_t range_shift = uint64_t{1} << (range.num_bits - 1);
  const uint64_t ord_shift = ord.num_bits == 0 ? 0 : uint64_t{1} << (ord.num_bits - 1);
  bitpacker::BitPacker packer;
  for (uint64_t i = 1; i < n; ++i) {
    // A point below the line wraps around in unsigned arithmetic, and adding the shift brings it
    // back into the range of the bit width.
    packer.write(range_points[i - 1].second - uint64_t{range.slope} * i + range_shift, range.num_bits, packed_);
    packer.write(ord_points[i - 1].second - uint64_t{ord.slope} * i + ord_shift, ord.num_bits, packed_);
  }
  packer.write(e - uint64_t{range.slope} * n + range_shift, range.num_bits, packed_);
  packer.flush(packed_);
  pending_.clear();
}

BlockAddrStore::Header BlockAddrStore::header(size_t m) const {
  std::span<const uint8_t> b = headers_.as_span().subspan(m * kStoreHeaderLen, kStoreHeaderLen);
  using common::load_le;
  return Header{load_le<uint64_t>(b),           load_le<uint64_t>(b.subspan(8)), load_le<uint64_t>(b.subspan(16)),
                load_le<uint32_t>(b.subspan(24)), load_le<uint32_t>(b.subspan(28)), b[32],
                b[33],                            load_le<uint16_t>(b.subspan(34))};
}

std::optional<std::span<const uint8_t>> BlockAddrStore::packed_of(const Header& h) const {
  // The writer's widths are at least 1, so a range width of 0 means damage. Up to 56 bits, a value
  // that starts at any of the 8 bit positions of a byte still fits in the one 64-bit word that
  // bits() loads.
  if (h.offset > packed_.len() || h.rw == 0 || h.rw > 56 || h.ow > 56) return std::nullopt;
  return packed_.as_span().subspan(h.offset);
}

namespace {

// Bits [bit_pos, bit_pos + width) of the packed data; bytes past its end read as 0.
uint64_t bits(std::span<const uint8_t> data, uint64_t bit_pos, uint8_t width) {
  if (width == 0) return 0;
  uint8_t buf[8] = {};
  const uint64_t byte = bit_pos / 8;
  // Copies only the bytes that exist, so a value near the end of the data can be read without
  // touching memory beyond it.
  if (byte < data.size()) std::memcpy(buf, data.data() + byte, std::min<uint64_t>(8, data.size() - byte));
  const uint64_t word = common::load_le<uint64_t>(buf);
  return (word >> (bit_pos % 8)) & ((uint64_t{1} << width) - 1);
}

uint64_t shift_of(uint8_t width) { return width == 0 ? 0 : uint64_t{1} << (width - 1); }

}  // namespace

std::optional<BlockAddr> BlockAddrStore::block_addr(uint64_t block) const {
  const uint64_t m = block / kStoreBlockLen, k = block % kStoreBlockLen;
  if (m >= num_store_blocks()) return std::nullopt;
  const Header h = header(m);
  const auto data = packed_of(h);
  if (!data) return std::nullopt;
  const uint64_t t = uint64_t{h.rw} + h.ow;
  const uint64_t rshift = shift_of(h.rw), oshift = shift_of(h.ow);
  // The first block takes its start and ordinal from the header and needs only the first range
  // value, which is the start of block 1 or, for a single block, its own end.
  if (k == 0) {
    if (data->size() * 8 < h.rw) return std::nullopt;
    return BlockAddr{h.ref_start, h.ref_start + bits(*data, 0, h.rw) + h.rs - rshift, h.ref_ord};
  }
  // Block k needs entry k - 1 and the range value after it, so the data must reach bit k * t + rw.
  // The count is the number of blocks less one, which makes k = count the last valid block.
  if (k - 1 >= h.count || data->size() < (k * t + h.rw + 7) / 8) return std::nullopt;
  BlockAddr addr;
  addr.start = h.ref_start + bits(*data, (k - 1) * t, h.rw) + uint64_t{h.rs} * k - rshift;
  addr.first_ord = h.ref_ord + bits(*data, (k - 1) * t + h.rw, h.ow) + uint64_t{h.os} * k - oshift;
  addr.end = h.ref_start + bits(*data, k * t, h.rw) + uint64_t{h.rs} * (k + 1) - rshift;
  return addr;
}

std::optional<std::pair<uint64_t, BlockAddr>> BlockAddrStore::find_block_for_ord(uint64_t ord) const {
  const size_t num = num_store_blocks();
  if (num == 0) return std::nullopt;
  // The last store block whose reference ordinal is at or below `ord`.
  size_t lo = 0, hi = num;
  // Keeps the answer in [lo, hi): store block lo stays the candidate while hi is known to start
  // after the ordinal.
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    (header(mid).ref_ord <= ord ? lo : hi) = mid;
  }
  const Header h = header(lo);
  const auto data = packed_of(h);
  if (!data) return std::nullopt;
  const uint64_t t = uint64_t{h.rw} + h.ow;
  const uint64_t target = ord - h.ref_ord;
  // Entries 1..count hold first ordinals; find how many of them are at or below target.
  uint64_t a = 0, b = h.count;
  while (a < b) {
    const uint64_t k = (a + b) / 2;
    if (data->size() < ((k + 1) * t + 7) / 8) return std::nullopt;
    // Entry k, counted from 0, belongs to block k + 1, so the line is evaluated at k + 1.
    const uint64_t first = bits(*data, k * t + h.rw, h.ow) + uint64_t{h.os} * (k + 1) - shift_of(h.ow);
    if (first <= target) {
      a = k + 1;
    } else {
      b = k;
    }
  }
  // The search leaves in a the number of later blocks that start at or below the ordinal, which is
  // also the block's position in its store block; 0 means the first one.
  const uint64_t block = lo * kStoreBlockLen + a;
  auto addr = block_addr(block);
  if (!addr) return std::nullopt;
  return std::make_pair(block, *addr);
}

}  // namespace teralith::sstable
