// HeldBytes: an immutable view of bytes whose storage is kept alive by a shared owner
// (a byte vector, a memory map, or a static empty array). Copying a view copies a
// pointer, a length and a reference, never the bytes.
//
// Thread safety: a HeldBytes value may be copied and read from any number of threads at
// once (the owner's count is atomic and the bytes never change). `advance` mutates the
// view itself and so needs the usual exclusive access to that one value.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "heldbytes/panic.hpp"

namespace heldbytes {

class HeldBytes {
 public:
  // The empty view (its owner is a static empty array).
  HeldBytes();
  static HeldBytes empty() { return HeldBytes(); }

  // A view of all of `bytes`, which the view now owns.
  explicit HeldBytes(std::vector<uint8_t> bytes);
  static HeldBytes from_string(std::string_view text);

  // A view of `bytes`, which must stay valid and unchanged while `owner` is alive.
  // REQUIRES: `bytes` lies inside storage that `owner` keeps alive.
  HeldBytes(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes);

  size_t len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  const uint8_t* data() const { return data_; }
  std::span<const uint8_t> as_span() const { return {data_, len_}; }
  std::string_view as_string_view() const { return {reinterpret_cast<const char*>(data_), len_}; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + len_; }
  // REQUIRES: i < len().
  uint8_t operator[](size_t i) const { return data_[i]; }

  // The sub-view [start, end). REQUIRES: start <= end <= len() (stops the program).
  HeldBytes slice(size_t start, size_t end) const;
  // (first mid bytes, the rest). REQUIRES: mid <= len(), else stops with "mid > len".
  std::pair<HeldBytes, HeldBytes> split(size_t mid) const;
  // (all but the last n bytes, the last n bytes). REQUIRES: n <= len(), else stops.
  std::pair<HeldBytes, HeldBytes> rsplit(size_t n) const;
  // Drops the first n bytes of this view. REQUIRES: n <= len(), else stops with "mid > len".
  void advance(size_t n);

  // "HeldBytes([1, 2, 3], len=3)": the first ten bytes at most, then the full length.
  std::string debug(bool hex = false) const;

  // Whether both views share one owner (the bytes are the same storage).
  bool same_owner(const HeldBytes& other) const { return owner_ == other.owner_; }

  friend bool operator==(const HeldBytes& a, const HeldBytes& b);

 private:
  std::shared_ptr<const void> owner_;
  const uint8_t* data_;
  size_t len_;
};

}  // namespace heldbytes

