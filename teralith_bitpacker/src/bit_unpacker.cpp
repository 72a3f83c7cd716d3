/*
 * Serves bulk reads by splitting a range into a head, blocks of 32 values and a tail. The blocks
 * go to a kernel generated for the width; head and tail go through the single-value read, which
 * copes with the end of the data. The range search builds on this by decoding into its own result
 * vector and filtering it there.
 */
#include "teralith_bitpacker/bit_unpacker.hpp"

#include <array>

#include "heldbytes/panic.hpp"
#include "unpack32.hpp"

namespace teralith::bitpacker {

template <class Out>
const Unpack32Fn<Out>* unpack32_table() {
  // Built once per output type, on first use. Entries 57 to 63 stay null; the constructor's width
  // check keeps them from being called.
  static const auto table = []<size_t... W>(std::index_sequence<W...>) {
    std::array<Unpack32Fn<Out>, 65> t{};
    ((t[W] = (W <= 56 || W == 64) ? &unpack32<static_cast<int>(W), Out> : nullptr), ...);
    return t;
  }(std::make_index_sequence<65>{});
  return table.data();
}

template const Unpack32Fn<uint64_t>* unpack32_table<uint64_t>();
template const Unpack32Fn<uint32_t>* unpack32_table<uint32_t>();

namespace {

template <class Out>
void batch(const BitUnpacker& unpacker, uint32_t start, std::span<Out> out, std::span<const uint8_t> data) {
  const uint64_t end = uint64_t{start} + out.size();
  const uint32_t w = unpacker.bit_width();
  // Kernels start on a byte boundary, and eight values of w bits fill exactly w bytes. Start 5
  // rounds up to 8, which at width 5 is bit 40, byte 5. Steps of 32 keep the alignment.
  uint64_t h = (uint64_t{start} + 7) & ~uint64_t{7};
  if (h > end) h = end;
  size_t i = 0;
  for (; start + i < h; ++i) out[i] = static_cast<Out>(unpacker.get(static_cast<uint32_t>(start + i), data));
  const Unpack32Fn<Out> kernel = unpack32_table<Out>()[w];
  while (start + i + 32 <= end) {
    const uint64_t byte = (uint64_t{start} + i) * w / 8;
    // A kernel may not read past the data, so the remaining values fall to the bounded read below.
    if (byte + unpack32_read_len(w) > data.size()) break;
    kernel(data.data() + byte, out.data() + i);
    i += 32;
  }
  for (; i < out.size(); ++i) out[i] = static_cast<Out>(unpacker.get(static_cast<uint32_t>(start + i), data));
}

}  // namespace

BitUnpacker::BitUnpacker(uint8_t num_bits) : num_bits_(num_bits) {
  if (num_bits > 64 || (num_bits > 56 && num_bits < 64)) common::panic("bit width must be 0..=56 or 64");
  // Width 64 is separate because shifting by 64 is undefined.
  mask_ = num_bits == 64 ? ~uint64_t{0} : (uint64_t{1} << num_bits) - 1;
}

uint64_t BitUnpacker::get_slow_path(uint64_t addr, uint32_t shift, std::span<const uint8_t> data) const {
  // Also keeps the subtraction below from wrapping.
  if (addr >= data.size()) return 0;
  uint8_t bytes[8] = {};
  std::memcpy(bytes, data.data() + addr, data.size() - addr);
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return (word >> shift) & mask_;
}

void BitUnpacker::get_batch(uint32_t start, std::span<uint64_t> out, std::span<const uint8_t> data) const {
  batch<uint64_t>(*this, start, out, data);
}

void BitUnpacker::get_batch_u32(uint32_t start, std::span<uint32_t> out, std::span<const uint8_t> data) const {
  batch<uint32_t>(*this, start, out, data);
}

void BitUnpacker::get_ids_for_value_range(uint64_t lo, uint64_t hi, uint32_t id_start, uint32_t id_end,
                                          std::span<const uint8_t> data, std::vector<uint32_t>& positions) const {
  positions.clear();
  if (id_end <= id_start) return;
  // Such values do not fit the 32-bit slots used below, so they are tested one by one.
  if (num_bits_ > 32) {
    for (uint32_t id = id_start; id < id_end; ++id) {
      const uint64_t v = get(id, data);
      if (lo <= v && v <= hi) positions.push_back(id);
    }
    return;
  }
  // No value of this width can reach `lo`; the result stays empty.
  if (lo > 0xFFFFFFFFu) return;
  const uint32_t lo32 = static_cast<uint32_t>(lo);
  const uint32_t hi32 = static_cast<uint32_t>(hi > 0xFFFFFFFFu ? 0xFFFFFFFFu : hi);
  // The result vector doubles as the decode buffer, one slot per index.
  positions.resize(id_end - id_start);
  get_batch_u32(id_start, std::span<uint32_t>(positions), data);
  // Filter in place: slot j is written before any later slot is read.
  size_t j = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    const uint32_t v = positions[i];
    // Written unconditionally and kept only if j advances, which avoids a branch per value. With
    // id_start 10, values 5, 9, 7 and the interval 7 to 9, slot 0 gets 10, then 11, slot 1 gets
    // 12, and j ends at 2.
    positions[j] = id_start + static_cast<uint32_t>(i);
    j += (lo32 <= v) & (v <= hi32);
  }
  positions.resize(j);
}

}  // namespace teralith::bitpacker
