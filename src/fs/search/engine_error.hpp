// Engine failures as the back end's errors: the engine's own message text, unchanged.
//
// Thread safety: pure functions.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "base/error.hpp"

namespace fw::fs::search {

// For any of the engine's error types (each has display()).
template <class E>
Error engine_error(const E& e) {
  return Error{e.display()};
}

template <class T, class E>
Result<T> from_engine(std::expected<T, E> r) {
  if (!r) return std::unexpected(engine_error(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

}  // namespace fw::fs::search
