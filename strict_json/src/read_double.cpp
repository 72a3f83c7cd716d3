#include "strict_json/read_double.hpp"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "read_double_strtod.hpp"

namespace strict_json {

std::from_chars_result read_double_strtod(const char* first, const char* last, double& value) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string text(first, last);  // strtod needs the literal to end
  char* end = nullptr;
  errno = 0;
  const double d = ::strtod_l(text.c_str(), &end, c_locale);
  const auto used = end - text.c_str();
  if (used == 0) return {first, std::errc::invalid_argument};
  // strtod also flags results that are merely subnormal; from_chars only those that
  // did not fit at all.
  if (errno == ERANGE && (std::isinf(d) || d == 0)) return {first + used, std::errc::result_out_of_range};
  value = d;
  return {first + used, std::errc()};
}

std::from_chars_result read_double(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars)
  return std::from_chars(first, last, value);
#else
  return read_double_strtod(first, last, value);
#endif
}

}  // namespace strict_json
