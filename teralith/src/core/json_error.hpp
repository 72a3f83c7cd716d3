// The debug form of a JSON reader error, as it appears inside the engine's messages:
// Error("missing field `x`", line: 1, column: 2).

#pragma once

#include <string>

#include "strict_json/json.hpp"
#include "teralith_common/debug_text.hpp"

namespace teralith {

inline std::string json_error_debug(const strict_json::Error& e) {
  return "Error(" + common::debug_quoted(e.message) + ", line: " + std::to_string(e.position.line) +
         ", column: " + std::to_string(e.position.column) + ")";
}

}  // namespace teralith
