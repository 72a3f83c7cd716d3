// Damaged copies of a valid stored file: every prefix (truncation) and single-bit flips,
// each handed to `check`, which must see an error or a sound result, never a crash.

#pragma once

#include <cstddef>
#include <cstdint>

namespace teralith::testing {

// `Bytes` is any byte container (std::vector<uint8_t>, std::string). `step` thins out the
// cases for larger files.
template <class Bytes, class Check>
void for_each_damaged_copy(const Bytes& valid, Check check, size_t step = 1) {
  for (size_t len = 0; len < valid.size(); len += step) check(Bytes(valid.begin(), valid.begin() + len));
  for (size_t bit = 0; bit < valid.size() * 8; bit += step) {
    Bytes damaged = valid;
    damaged[bit / 8] = static_cast<typename Bytes::value_type>(damaged[bit / 8] ^ (1 << (bit % 8)));
    check(damaged);
  }
}

}  // namespace teralith::testing
