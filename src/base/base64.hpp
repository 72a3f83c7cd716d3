// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/") and "=" padding.
//
// Decoding is strict: the input must be correctly padded, hold no white space, and its
// last symbol must leave the unused bits zero, so that every byte string has exactly one
// accepted text. The messages are the ones the web interface shows after
// "Base64 decode error: ".
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fw::base64 {

std::string encode(std::string_view bytes);

// Fails with "Invalid symbol {byte}, offset {i}.", "Invalid input length: {symbols}",
// "Invalid padding" or "Invalid last symbol {byte}, offset {i}.".
Result<std::string> decode(std::string_view text);

}  // namespace fw::base64
