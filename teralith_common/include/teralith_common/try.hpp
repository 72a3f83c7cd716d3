// FW_TRY: early return with the error of a failed std::expected.
//
//   auto bytes = FW_TRY(file.read_bytes());   // bytes is the value; on failure the caller
//                                             // returns std::unexpected(error)
//   FW_TRY(file.sync());                      // the same for std::expected<void, E>
//
// The error is handed to the enclosing function's own error type through its implicit
// conversion, so a layer whose error type is built from another layer's error forwards it
// unchanged. Where no such conversion exists, convert first (`.transform_error(...)`):
// an explicit conversion at the boundary says which layer's words the caller will see.
//
// It is a statement expression (a GNU extension that g++ and clang both accept), the only
// way to yield the value and return from the caller in one expression.
//
// Use it only as a whole statement or as the whole initializer of a variable. When it
// returns early from inside a larger expression (an argument list, an aggregate, beside a
// temporary that owns memory), g++ 12 skips the destructors of the temporaries that
// expression had already built, and their memory leaks.

#pragma once

#include <expected>
#include <utility>

#define FW_TRY(...)                                                 \
  ({                                                                \
    auto&& fw_try_result_ = (__VA_ARGS__);                          \
    if (!fw_try_result_) [[unlikely]]                               \
      return std::unexpected(std::move(fw_try_result_).error());    \
    std::move(fw_try_result_).value();                              \
  })
