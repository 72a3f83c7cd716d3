// Keys in messages: quoted, escaped text, invalid UTF-8 replaced by U+FFFD.

#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "teralith_common/debug_text.hpp"
#include "teralith_common/utf8.hpp"

namespace teralith::sstable {

inline std::string lossy_utf8(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const utf8::Decoded d = utf8::decode(text, at);
    if (d.code_point == utf8::kInvalid) {
      utf8::append(out, 0xFFFD);
    } else {
      out.append(text.substr(at, d.length));
    }
    at += d.length;
  }
  return out;
}

inline std::string debug_key(std::span<const uint8_t> key) { return common::debug_quoted(lossy_utf8(key)); }

}  // namespace teralith::sstable
