// The message texts of typed reading. Their wording is what stored files, the web
// interface and our callers' tests compare against, so it follows the standard readers
// letter for letter: "invalid type: null, expected a string", "missing field `x`", ...

#include <cmath>
#include <cstdio>
#include <string>

#include "strict_json/json.hpp"
#include "utf8/utf8.hpp"

namespace strict_json {

namespace {

// Code points shown as \u{..} inside a described string besides the ASCII controls:
// the standard formatter escapes every character that is not printable or that extends
// the grapheme before it. We cover the ones that turn up in real text (C1 controls,
// spaces other than ' ', invisible format characters, private use, noncharacters and the
// combining-mark blocks); rarer ones are shown as they are.
bool escaped_in_description(uint32_t cp) {
  struct Range {
    uint32_t lo, hi;
  };
  static constexpr Range kRanges[] = {
      {0x80, 0xA0},       {0xAD, 0xAD},       {0x300, 0x36F},     {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},
      {0x2066, 0x206F},   {0x20D0, 0x20FF},   {0x3000, 0x3000},   {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},
      {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
      {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
  };
  for (const Range& r : kRanges) {
    if (cp >= r.lo && cp <= r.hi) return true;
  }
  return (cp & 0xFFFE) == 0xFFFE;  // the noncharacters at the end of every plane
}

// The string in double quotes, escaped as the standard formatter shows strings in messages.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const utf8::Decoded d = utf8::decode(s, i);
    const uint32_t cp = d.code_point;
    const size_t len = d.length;
    if (cp == utf8::kInvalid) {  // not UTF-8 (only possible for strings built in code): kept as is
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    switch (cp) {
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (cp < 0x20 || cp == 0x7F || escaped_in_description(cp)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
          out += buf;
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

// A float in messages: the writer's spelling, and the formatter's names for the values
// JSON cannot hold.
std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return format_float(v);
}

// `a` / `a` or `b` / one of `a`, `b`, `c`
std::string one_of(std::span<const std::string_view> names) {
  // Appended rather than `"`" + std::string(n)`: g++ 12 at -O3 warns falsely (-Wrestrict)
  // on inserting a literal before a temporary string.
  auto tick = [](std::string_view n) {
    std::string out;
    out.reserve(n.size() + 2);
    out.append("`").append(n).append("`");
    return out;
  };
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

std::string unknown(std::string_view what, std::string_view name, std::span<const std::string_view> expected) {
  std::string out = "unknown " + std::string(what) + " `" + std::string(name) + "`, ";
  if (expected.empty()) return out + "there are no " + std::string(what) + "s";
  return out + "expected " + one_of(expected);
}

}  // namespace

std::string Error::to_string() const {
  if (!position.known()) return message;
  return message + " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::UInt: return "integer `" + std::to_string(v.as_uint()) + "`";
    case Kind::Int: return "integer `" + std::to_string(v.as_int()) + "`";
    case Kind::Float: return "floating point `" + float_text(v.as_float()) + "`";
    case Kind::String: return "string " + quoted(v.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

Error invalid_type(const Value& found, std::string_view expected) {
  return Error{"invalid type: " + describe(found) + ", expected " + std::string(expected), found.end()};
}

Error invalid_value(const Value& found, std::string_view expected) {
  return Error{"invalid value: " + describe(found) + ", expected " + std::string(expected), found.end()};
}

Error invalid_length(size_t length, std::string_view expected, Position at) {
  return Error{"invalid length " + std::to_string(length) + ", expected " + std::string(expected), at};
}

Error missing_field(std::string_view name, Position at) {
  return Error{"missing field `" + std::string(name) + "`", at};
}

Error duplicate_field(std::string_view name, Position at) {
  return Error{"duplicate field `" + std::string(name) + "`", at};
}

Error unknown_field(std::string_view name, std::span<const std::string_view> expected, Position at) {
  return Error{unknown("field", name, expected), at};
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> expected, Position at) {
  return Error{unknown("variant", name, expected), at};
}

Error custom(std::string message, Position at) { return Error{std::move(message), at}; }

}  // namespace strict_json
