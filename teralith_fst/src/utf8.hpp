#pragma once

// UTF-8 checks shared by the key texts of the error messages and the regex parser.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "utf8/utf8.hpp"

namespace teralith::fst {

// Length (1 to 4) of the well-formed UTF-8 sequence at `i`, or 0 when there is none.
inline size_t utf8_len_at(std::span<const uint8_t> s, size_t i) {
  const std::string_view text(reinterpret_cast<const char*>(s.data()), s.size());
  const utf8::Decoded d = utf8::decode(text, i);
  return d.code_point == utf8::kInvalid ? 0 : d.length;
}

inline size_t utf8_len_at(std::string_view s, size_t i) {
  return utf8_len_at(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()), i);
}

inline bool is_valid_utf8(std::span<const uint8_t> s) {
  return utf8::is_valid(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

}  // namespace teralith::fst
