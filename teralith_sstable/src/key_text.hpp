// Keys in messages: quoted, escaped text, invalid UTF-8 replaced by U+FFFD.

#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "teralith_common/debug_text.hpp"
#include "utf8/utf8.hpp"

namespace teralith::sstable {

inline std::string lossy_utf8(std::span<const uint8_t> bytes) {
  return utf8::to_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline std::string debug_key(std::span<const uint8_t> key) { return common::debug_quoted(lossy_utf8(key)); }

}  // namespace teralith::sstable
