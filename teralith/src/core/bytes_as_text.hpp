// Stored bytes seen as text without a copy; whether they are valid UTF-8 is the caller's
// question.

#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace teralith {

inline std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace teralith
