// The nearest double to a decimal literal, as std::from_chars reads it (the general
// format: an optional '-', digits, an optional fraction and exponent).
//
// Not every standard library we build with reads floating-point numbers with
// std::from_chars yet (libc++ 16 does not); there the C library reads them, always in
// the "C" locale so that a program that set another locale still reads '.' as the point.
// Callers pass literals they have already checked.

#pragma once

#include <charconv>

namespace strict_json {

// As std::from_chars: result_out_of_range (value untouched) when the literal overflows
// or underflows to zero.
std::from_chars_result read_double(const char* first, const char* last, double& value);

}  // namespace strict_json
