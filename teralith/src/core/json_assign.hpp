// One step of reading a JSON object into a structure: the value read is stored, or the
// reader's error is passed on.

#pragma once

#include <expected>
#include <utility>

#include "strict_json/json.hpp"

namespace teralith {

template <class T>
std::expected<void, strict_json::Error> assign(T& out, std::expected<T, strict_json::Error> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  out = std::move(*read);
  return {};
}

}  // namespace teralith
