// read_double through the C library's strtod_l in the "C" locale: what read_double uses
// where the standard library cannot read floating-point numbers with std::from_chars.
// Compiled everywhere, so it is tested against std::from_chars where that exists.
#pragma once

#include <charconv>

namespace strict_json {

std::from_chars_result read_double_strtod(const char* first, const char* last, double& value);

}  // namespace strict_json
