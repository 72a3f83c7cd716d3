// Debug forms of plain values, shared by every error and record of the engine: a text in
// double quotes with backslash escapes, an optional as `None` or `Some(…)`.
//
// Thread safety: pure functions.

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace teralith::common {

// "\"a\\\"b\"": quotes, backslashes and control characters escaped; other bytes as they are.
std::string debug_quoted(std::string_view text);
inline std::string debug_path(const std::filesystem::path& path) { return debug_quoted(path.native()); }

inline std::string debug_optional_text(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

}  // namespace teralith::common
