// Facet: a hierarchical category path such as /electronics/phones.
//
// Encoded form: the segments joined by the byte 0x00; the root (/) is the empty string.
// Text form: "/" before each segment, a backslash before every '/' and '\' inside one;
// the root is "/". Segments may hold any character but 0x00.
//
// Thread safety: a plain value.

#pragma once

#include <compare>
#include <expected>
#include <string>
#include <string_view>

namespace teralith {

// The rejected text, copied.
struct FacetParseError {
  std::string text;
  friend bool operator==(const FacetParseError&, const FacetParseError&) = default;
};

class Facet {
 public:
  Facet() = default;  // the root

  static Facet root() { return Facet(); }
  // REQUIRES: `encoded` is an encoded facet (as stored in terms and documents).
  static Facet from_encoded(std::string encoded) { return Facet(std::move(encoded)); }
  // Parses the text form; an empty text or one not starting with '/' is refused.
  static std::expected<Facet, FacetParseError> from_text(std::string_view text);

  bool is_root() const { return encoded_.empty(); }
  const std::string& encoded_str() const { return encoded_; }

  // The text form.
  std::string to_string() const;
  // "Facet(/a/b)".
  std::string debug() const { return "Facet(" + to_string() + ")"; }

  friend auto operator<=>(const Facet&, const Facet&) = default;

 private:
  explicit Facet(std::string encoded) : encoded_(std::move(encoded)) {}
  std::string encoded_;
};

// The text form of an encoded facet.
std::string facet_text_form(std::string_view encoded);

}  // namespace teralith
