// The kind of a term's value, kept as the first byte of the term (and, in a JSON term,
// again after the path). The bytes are ASCII letters so that a term's bytes are readable.
//
// Thread safety: plain values.

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace teralith {

enum class TermType : uint8_t {
  Str = 's',
  U64 = 'u',
  I64 = 'i',
  F64 = 'f',
  Bool = 'o',
  Date = 'd',
  Facet = 'h',
  Bytes = 'b',
  Json = 'j',
  IpAddr = 'p',
};

inline constexpr uint8_t to_code(TermType t) { return static_cast<uint8_t>(t); }
// None for a byte that is not one of the ten codes.
std::optional<TermType> term_type_from_code(uint8_t code);
// "Str", "U64", "I64", "F64", "Bool", "Date", "Facet", "Bytes", "Json", "IpAddr".
std::string_view term_type_name(TermType t);

}  // namespace teralith
