#pragma once

// Character sets for the parser, backed by ICU's Unicode tables.

#include <optional>
#include <string_view>

#include <unicode/uniset.h>

namespace teralith::fst::regex {

// \d, \s, \w: decimal digits, white space, and word characters (alphabetic, marks,
// decimal digits, connector punctuation, join controls).
const icu::UnicodeSet& perl_digit();
const icu::UnicodeSet& perl_space();
const icu::UnicodeSet& perl_word();

// \p{name}: a general category, script or binary property (ICU's loose name matching,
// "name=value" forms too). Nothing when ICU knows no such property.
std::optional<icu::UnicodeSet> unicode_property(std::string_view name);

// [:name:] classes, ASCII only. Nothing for an unknown name.
std::optional<icu::UnicodeSet> ascii_class(std::string_view name);

// Adds every character that is equal to a member under case folding.
void add_case_variants(icu::UnicodeSet& set);

}  // namespace teralith::fst::regex
