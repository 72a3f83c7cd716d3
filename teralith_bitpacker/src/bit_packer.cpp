/*
 * Collects values in a 64-bit accumulator, lowest bits first, and hands the sink eight bytes
 * whenever a word fills. Between calls the accumulator holds 0 to 63 pending bits, which keeps its
 * shifts in range. A run must end with a flush, or its last bits stay behind and leak into the
 * next run.
 */
#include "teralith_bitpacker/bit_packer.hpp"

#include <span>

namespace teralith::bitpacker {
namespace {

void store_le64(uint64_t word, uint8_t (&bytes)[8]) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}

}  // namespace

bool BitPacker::push(uint64_t value, uint8_t num_bits, uint64_t& word) {
  if (num_bits == 0) return false;
  const uint32_t total = uint32_t{written_bits_} + num_bits;
  // The value straddles two words. With 60 bits pending and width 10, the low 4 bits complete this
  // word and the other 6 start the next. At least one bit is pending here, so the right shift
  // stays below 64.
  if (total > 64) {
    word = mini_buffer_ | (value << written_bits_);
    mini_buffer_ = value >> (64 - written_bits_);
    written_bits_ = static_cast<uint8_t>(total - 64);
    return true;
  }
  mini_buffer_ |= value << written_bits_;
  // An exact fit leaves nothing to carry. It is kept apart because with no bits pending and width
  // 64, the shift above would be by 64, which is undefined.
  if (total == 64) {
    word = mini_buffer_;
    mini_buffer_ = 0;
    written_bits_ = 0;
    return true;
  }
  written_bits_ = static_cast<uint8_t>(total);
  return false;
}

common::IoResult<void> BitPacker::write(uint64_t value, uint8_t num_bits, common::Write& sink) {
  // Saved so that a failed sink write takes the value back out of the accumulator.
  const uint64_t saved_buffer = mini_buffer_;
  const uint8_t saved_bits = written_bits_;
  uint64_t word = 0;
  if (!push(value, num_bits, word)) return {};
  uint8_t bytes[8];
  store_le64(word, bytes);
  auto written = sink.write_all(std::span<const uint8_t>(bytes, 8));
  if (!written) {
    mini_buffer_ = saved_buffer;
    written_bits_ = saved_bits;
  }
  return written;
}

void BitPacker::write(uint64_t value, uint8_t num_bits, std::vector<uint8_t>& sink) {
  uint64_t word = 0;
  if (!push(value, num_bits, word)) return;
  uint8_t bytes[8];
  store_le64(word, bytes);
  sink.insert(sink.end(), bytes, bytes + 8);
}

common::IoResult<void> BitPacker::flush(common::Write& sink) {
  if (written_bits_ == 0) return {};
  uint8_t bytes[8];
  store_le64(mini_buffer_, bytes);
  // Rounds up to whole bytes: 9 pending bits take 2.
  const size_t n = (written_bits_ + 7u) / 8u;
  auto written = sink.write_all(std::span<const uint8_t>(bytes, n));
  if (!written) return written;
  mini_buffer_ = 0;
  written_bits_ = 0;
  return {};
}

void BitPacker::flush(std::vector<uint8_t>& sink) {
  if (written_bits_ == 0) return;
  uint8_t bytes[8];
  store_le64(mini_buffer_, bytes);
  sink.insert(sink.end(), bytes, bytes + (written_bits_ + 7u) / 8u);
  mini_buffer_ = 0;
  written_bits_ = 0;
}

}  // namespace teralith::bitpacker
