/*
 * Converts facets between their readable path, such as /a/b, and the encoded form, which drops the
 * leading slash and separates segments with zero bytes.
 */
#include "teralith/schema/facet.hpp"

namespace teralith {

std::expected<Facet, FacetParseError> Facet::from_text(std::string_view text) {
  if (text.empty() || text.front() != '/') return std::unexpected(FacetParseError{std::string(text)});
  if (text.size() == 1) return Facet();
  std::string encoded;
  encoded.reserve(text.size());
  bool escaped = false;
  // A backslash makes the next character literal: /a\/b/c becomes "a/b", a zero byte and "c".
  for (const char c : text.substr(1)) {
    if (escaped) {
      encoded.push_back(c);
      escaped = false;
    } else if (c == '/') {
      encoded.push_back('\0');
    } else if (c == '\\') {
      escaped = true;  // a trailing backslash escapes nothing and is dropped
    } else {
      encoded.push_back(c);
    }
  }
  return Facet(std::move(encoded));
}

std::string facet_text_form(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size() + 8);
  out.push_back('/');
  // Reverses from_text(), escaping slashes and backslashes inside a segment so that they don't
  // read as separators or escapes.
  for (const char c : encoded) {
    if (c == '\0') {
      out.push_back('/');
    } else {
      if (c == '/' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
  }
  return out;
}

std::string Facet::to_string() const { return facet_text_form(encoded_); }

}  // namespace teralith
