// Decoding of 32 consecutive values of one width that start on a byte boundary, fully
// unrolled per width so that every shift and byte offset is a constant.
//
// Over-read: value i is taken from the 8 bytes at (i*w)/8, so the kernel reads up to
// (31*w)/8 + 8 bytes from `in`, more than the 4*w bytes of the run for widths below 64;
// callers use it only where that many bytes exist.

#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

namespace teralith::bitpacker {

template <class Out>
using Unpack32Fn = void (*)(const uint8_t* in, Out* out);

template <int W, class Out>
void unpack32(const uint8_t* in, Out* out) {
  constexpr uint64_t mask = W == 64 ? ~uint64_t{0} : (uint64_t{1} << W) - 1;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((out[I] = [&] {
       if constexpr (W == 0) {
         return Out{0};
       } else {
         uint64_t word;
         std::memcpy(&word, in + (I * W) / 8, 8);
         return static_cast<Out>((word >> ((I * W) % 8)) & mask);
       }
     }()),
     ...);
  }(std::make_index_sequence<32>{});
}

// Index w: the kernel of width w (null for the widths 57 to 63, which never occur).
template <class Out>
const Unpack32Fn<Out>* unpack32_table();

// Bytes that unpack32 may read from the start of a run of width w.
constexpr uint64_t unpack32_read_len(uint32_t w) { return w == 0 ? 0 : (31 * uint64_t{w}) / 8 + 8; }

}  // namespace teralith::bitpacker
