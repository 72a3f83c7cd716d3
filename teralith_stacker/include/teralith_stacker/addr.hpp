// Addr: a position in a MemoryArena, used instead of a pointer so that links and hash
// slots take 4 bytes.
//
// Layout of the 32 bits: page number << 20 | offset in the page (12 bits of page, 20 of
// offset). All 32 bits set (4,294,967,295) is the null address: no address.
//
// Thread safety: a plain value.

#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace teralith::stacker {

inline constexpr uint32_t kNumBitsPageAddr = 20;
inline constexpr uint32_t kPageSize = uint32_t{1} << kNumBitsPageAddr;

class Addr {
 public:
  // The null address.
  constexpr Addr() = default;
  constexpr explicit Addr(uint32_t value) : value_(value) {}
  static constexpr Addr null_pointer() { return Addr(); }
  // REQUIRES: page_id < 4096 and local_addr < 2^20.
  static constexpr Addr new_addr(uint32_t page_id, uint32_t local_addr) {
    return Addr(page_id << kNumBitsPageAddr | local_addr);
  }

  constexpr bool is_null() const { return value_ == kNull; }
  constexpr uint32_t page_id() const { return value_ >> kNumBitsPageAddr; }
  constexpr uint32_t page_local_addr() const { return value_ & (kPageSize - 1); }
  constexpr uint32_t as_u32() const { return value_; }
  // The address `n` bytes further (wrapping modulo 2^32, as stored addresses do).
  constexpr Addr offset(uint32_t n) const { return Addr(value_ + n); }

  // "Addr(1048584)".
  std::string debug() const { return "Addr(" + std::to_string(value_) + ")"; }

  friend constexpr auto operator<=>(Addr, Addr) = default;

 private:
  static constexpr uint32_t kNull = ~uint32_t{0};
  uint32_t value_ = kNull;
};

}  // namespace teralith::stacker
