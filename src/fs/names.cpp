/*
 * Checks by text alone, without the disk: a path is cut at each "/" and each piece must pass the
 * single-name check.
 */
#include "fs/names.hpp"

namespace fw::fs {

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool is_plain_relative_path(std::string_view path) {
  size_t i = 0;
  for (;;) {
    const size_t j = path.find('/', i);
    // "a//b" and "a/" are refused here, since each yields an empty piece.
    if (!is_plain_name(path.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i))) return false;
    if (j == std::string_view::npos) return true;
    i = j + 1;
  }
}

}  // namespace fw::fs
