#pragma once

// The regular-expression parser (syntax in teralith_fst/regex.hpp). Errors are texts of
// the form
//
//   regex parse error:
//       a(b
//        ^
//   error: unclosed group

#include <expected>
#include <string>
#include <string_view>

#include "regex/hir.hpp"

namespace teralith::fst::regex {

// Groups, classes and repetitions nest at most this deep.
inline constexpr int kNestLimit = 250;

std::expected<Hir, std::string> parse_regex(std::string_view pattern);

}  // namespace teralith::fst::regex
