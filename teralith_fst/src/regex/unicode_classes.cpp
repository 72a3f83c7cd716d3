/*
 * Turns class names and Perl shorthands into ICU code point sets for the parser. The three Perl
 * sets are built from fixed patterns on first use and then shared by reference, while property and
 * ASCII sets are made anew for each call and belong to the caller. add_case_variants widens such a
 * set in place.
 */
#include "regex/unicode_classes.hpp"

#include <unicode/unistr.h>

#include <string>

namespace teralith::fst::regex {
namespace {

// A pattern that ICU rejects gives an empty set here, with no error passed on.
icu::UnicodeSet from_pattern(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString::fromUTF8(pattern), status);
  if (U_FAILURE(status)) set.clear();
  return set;
}

// Both ends of a pair are included, so one character is written as a pair with itself, as in {'_',
// '_'}.
icu::UnicodeSet ascii_set(std::initializer_list<std::pair<UChar32, UChar32>> ranges) {
  icu::UnicodeSet set;
  for (auto [a, b] : ranges) set.add(a, b);
  return set;
}

}  // namespace

const icu::UnicodeSet& perl_digit() {
  static const icu::UnicodeSet set = from_pattern("[\\p{Nd}]");
  return set;
}

const icu::UnicodeSet& perl_space() {
  static const icu::UnicodeSet set = from_pattern("[\\p{White_Space}]");
  return set;
}

const icu::UnicodeSet& perl_word() {
  static const icu::UnicodeSet set =
      from_pattern("[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]");
  return set;
}

std::optional<icu::UnicodeSet> unicode_property(std::string_view name) {
  // Only name characters reach ICU's pattern syntax, so a name cannot smuggle in a set
  // expression of its own.
  if (name.empty()) return std::nullopt;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == ' ' || c == '-' || c == '=' || c == ':' || c == '.';
    if (!ok) return std::nullopt;
  }
  // The name "Greek" becomes [\p{Greek}]. A failed lookup returns nothing instead of an empty set,
  // so the caller can tell an unknown property from one without members.
  std::string pattern = "[\\p{";
  pattern.append(name);
  pattern += "}]";
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString::fromUTF8(pattern), status);
  if (U_FAILURE(status)) return std::nullopt;
  return set;
}

// Names are compared exactly, so "Alpha" is unknown.
std::optional<icu::UnicodeSet> ascii_class(std::string_view name) {
  if (name == "alnum") return ascii_set({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}});
  if (name == "alpha") return ascii_set({{'A', 'Z'}, {'a', 'z'}});
  if (name == "ascii") return ascii_set({{0x00, 0x7F}});
  if (name == "blank") return ascii_set({{'\t', '\t'}, {' ', ' '}});
  if (name == "cntrl") return ascii_set({{0x00, 0x1F}, {0x7F, 0x7F}});
  if (name == "digit") return ascii_set({{'0', '9'}});
  if (name == "graph") return ascii_set({{'!', '~'}});
  if (name == "lower") return ascii_set({{'a', 'z'}});
  if (name == "print") return ascii_set({{' ', '~'}});
  // These are the four gaps around the digits and letters; together with alnum they make up graph.
  if (name == "punct") return ascii_set({{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}});
  // Tab to carriage return is 0x09 to 0x0D, which takes in line feed, vertical tab and form feed.
  if (name == "space") return ascii_set({{'\t', '\r'}, {' ', ' '}});
  if (name == "upper") return ascii_set({{'A', 'Z'}});
  if (name == "word") return ascii_set({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'_', '_'}});
  if (name == "xdigit") return ascii_set({{'0', '9'}, {'A', 'F'}, {'a', 'f'}});
  return std::nullopt;
}

void add_case_variants(icu::UnicodeSet& set) {
  // For example, a set holding k gains K and the Kelvin sign U+212A.
  set.closeOver(USET_CASE_INSENSITIVE);
  // Full case folding also adds multi-character strings ("ss" for ß); a class matches
  // single characters only.
  set.removeAllStrings();
}

}  // namespace teralith::fst::regex
