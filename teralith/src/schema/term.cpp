/*
 * Builds and reads index terms kept as one byte string: a type code, then the value. Numbers,
 * bools and dates are first mapped to an unsigned 64-bit integer and stored as eight big-endian
 * bytes, so that comparing bytes compares those integers. A JSON term nests a second term in its
 * value: the path, an end marker, an inner type code and the inner value. For these,
 * from_field_json_path writes everything up to the marker, and one of the append_type_and_ methods
 * then adds the leaf. The readers find the leaf again by searching for the first zero byte.
 */
#include "teralith/schema/term.hpp"

#include <algorithm>
#include <cmath>

#include "core/bytes_as_text.hpp"
#include "heldbytes/panic.hpp"
#include "strict_json/json.hpp"
#include "teralith/schema/json_path.hpp"
#include "teralith/schema/schema.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/order_preserving.hpp"
#include "utf8/utf8.hpp"

namespace teralith {

namespace {

// Reads b[0] to b[7] without looking at the size, so callers check for eight bytes first. Bytes 00
// 00 00 00 00 00 01 02 give 1 * 256 + 2 = 258.
uint64_t read_be_u64(std::span<const uint8_t> b) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = (v << 8) | b[i];
  return v;
}


std::string float_debug(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return strict_json::format_float(v);
}

// Writes the value part of the debug text. False when the formatting fails.
bool write_value_debug(TermType type, std::span<const uint8_t> value, std::string& out) {
  // A value of the wrong length or with invalid UTF-8 adds nothing and still counts as success.
  // Only a date that cannot be formatted or a JSON path that is not UTF-8 makes the whole text
  // fail.
  switch (type) {
    case TermType::Str:
      if (utf8::is_valid(as_text(value))) out += common::debug_quoted(as_text(value));
      return true;
    case TermType::U64:
      if (value.size() == 8) out += std::to_string(read_be_u64(value));
      return true;
    case TermType::I64:
      if (value.size() == 8) out += std::to_string(common::u64_to_i64(read_be_u64(value)));
      return true;
    case TermType::F64:
      if (value.size() == 8) out += float_debug(common::u64_to_f64(read_be_u64(value)));
      return true;
    case TermType::Bool:
      if (value.size() == 8) out += read_be_u64(value) != 0 ? "true" : "false";
      return true;
    case TermType::Date: {
      if (value.size() != 8) return true;
      auto text = common::DateTime::from_timestamp_nanos(common::u64_to_i64(read_be_u64(value))).debug();
      if (!text) return false;
      out += *text;
      return true;
    }
    case TermType::Facet:
      if (utf8::is_valid(as_text(value))) out += "Facet(" + facet_text_form(as_text(value)) + ")";
      return true;
    case TermType::Bytes: {
      out.push_back('[');
      for (size_t i = 0; i < value.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(value[i]);
      }
      out.push_back(']');
      return true;
    }
    case TermType::IpAddr:
      if (value.size() == 16) {
        Ipv6Addr addr;
        std::copy(value.begin(), value.end(), addr.octets.begin());
        out += addr.to_string();
      }
      return true;
    // A path of a and b followed by a u64 leaf of 5 shows the path as a.b, then the inner type's
    // name, then 5. The leaf is printed by calling this function again on the bytes after the
    // inner type code, so each nested call gets a shorter span and the recursion ends.
    case TermType::Json: {
      const auto end_of_path = std::find(value.begin(), value.end(), uint8_t{0});
      if (end_of_path == value.end()) return true;  // no path to show
      const std::span<const uint8_t> path(value.begin(), end_of_path);
      if (!utf8::is_valid(as_text(path))) return false;
      std::string shown(as_text(path));
      std::replace(shown.begin(), shown.end(), kJsonPathSegmentSep, '.');
      out += "path=" + shown + ", ";
      const std::span<const uint8_t> inner(end_of_path + 1, value.end());
      if (inner.empty()) return true;
      const auto inner_type = term_type_from_code(inner[0]);
      if (!inner_type) return true;
      out += "type=" + std::string(term_type_name(*inner_type)) + ", ";
      return write_value_debug(*inner_type, inner.subspan(1), out);
    }
  }
  return true;
}

}  // namespace

// Nine bytes hold the type code and one eight-byte value, so fixed-width terms are filled without
// a second allocation.
Term::Term(Field field, TermType type) : field_(field), bytes_{to_code(type)} { bytes_.reserve(9); }

// Most significant byte first, the order read_be_u64 expects: 258 is appended as six zero bytes,
// then 1, then 2.
void Term::append_u64(uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
}

// The extra byte is for the type code, so capacity counts value bytes only.
Term Term::with_capacity(size_t capacity) {
  Term t;
  t.bytes_.reserve(1 + capacity);
  return t;
}

// The bytes must already start with a type code, which is not checked here; an unknown one makes
// typ() panic later. Empty input leaves the bytes of a default-constructed term.
Term Term::from_serialized(Field field, std::span<const uint8_t> bytes) {
  Term t;
  t.field_ = field;
  if (!bytes.empty()) t.bytes_.assign(bytes.begin(), bytes.end());
  return t;
}

Term Term::from_field_text(Field field, std::string_view text) {
  Term t(field, TermType::Str);
  t.bytes_.insert(t.bytes_.end(), text.begin(), text.end());
  return t;
}

Term Term::from_field_u64(Field field, uint64_t value) {
  Term t(field, TermType::U64);
  t.append_u64(value);
  return t;
}

// The mapping to unsigned must be the one that write_value_debug reverses with u64_to_i64.
Term Term::from_field_i64(Field field, int64_t value) {
  Term t(field, TermType::I64);
  t.append_u64(common::i64_to_u64(value));
  return t;
}

Term Term::from_field_f64(Field field, double value) {
  Term t(field, TermType::F64);
  t.append_u64(common::f64_to_u64(value));
  return t;
}

// Takes a full eight bytes like the other fixed-width types; the debug text reads any nonzero
// value as true.
Term Term::from_field_bool(Field field, bool value) {
  Term t(field, TermType::Bool);
  t.append_u64(value ? 1 : 0);
  return t;
}

Term Term::from_field_date(Field field, common::DateTime value) {
  Term t(field, TermType::Date);
  t.append_u64(common::i64_to_u64(value.into_timestamp_nanos()));
  return t;
}

Term Term::from_field_date_for_search(Field field, common::DateTime value) {
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  // Integer division drops the fraction of a second: 1'500'000'000 / 1'000'000'000 is 1, which
  // gives 1'000'000'000.
  const int64_t nanos = value.into_timestamp_nanos() / kNanosPerSecond * kNanosPerSecond;
  return from_field_date(field, common::DateTime::from_timestamp_nanos(nanos));
}

Term Term::from_field_bytes(Field field, std::span<const uint8_t> bytes) {
  Term t(field, TermType::Bytes);
  t.append_bytes(bytes);
  return t;
}

Term Term::from_facet(Field field, const Facet& facet) {
  Term t(field, TermType::Facet);
  const std::string& encoded = facet.encoded_str();
  t.bytes_.insert(t.bytes_.end(), encoded.begin(), encoded.end());
  return t;
}

Term Term::from_field_ip_addr(Field field, const Ipv6Addr& addr) {
  Term t(field, TermType::IpAddr);
  t.bytes_.insert(t.bytes_.end(), addr.octets.begin(), addr.octets.end());
  return t;
}

// Leaves the term open after the end marker. Until a type and value are appended,
// json_value_type() returns none and leaf_value_bytes() is empty.
Term Term::from_field_json_path(Field field, std::string_view json_path, bool expand_dots) {
  JsonPathWriter writer;
  writer.set_expand_dots(expand_dots);
  for (const std::string& segment : split_json_path(json_path)) writer.push(segment);
  Term t(field, TermType::Json);
  t.bytes_.insert(t.bytes_.end(), writer.as_str().begin(), writer.as_str().end());
  t.bytes_.push_back(kJsonEndOfPath);
  return t;
}

// Needs at least the type code in bytes_. The result is a view that appending to the term may
// invalidate, and for JSON it still includes the path, marker and inner type code.
std::span<const uint8_t> Term::serialized_value_bytes() const { return std::span(bytes_).subspan(1); }

TermType Term::typ() const {
  const auto type = bytes_.empty() ? std::nullopt : term_type_from_code(bytes_[0]);
  if (!type) heldbytes::panic("The term has an invalid type code");
  return *type;
}

// None if the term is not JSON, has no end marker, has nothing after the marker, or carries an
// unknown inner code.
std::optional<TermType> Term::json_value_type() const {
  if (bytes_.empty() || bytes_[0] != to_code(TermType::Json)) return std::nullopt;
  const auto end_of_path = std::find(bytes_.begin() + 1, bytes_.end(), uint8_t{0});
  if (end_of_path == bytes_.end() || end_of_path + 1 == bytes_.end()) return std::nullopt;
  return term_type_from_code(*(end_of_path + 1));
}

// Returns a copy of the value without any type code or JSON path. A JSON term without an end
// marker yields everything after its first byte.
std::vector<uint8_t> Term::leaf_value_bytes() const {
  if (bytes_.size() <= 1) return {};
  if (bytes_[0] != to_code(TermType::Json)) return {bytes_.begin() + 1, bytes_.end()};
  const auto end_of_path = std::find(bytes_.begin() + 1, bytes_.end(), uint8_t{0});
  if (end_of_path == bytes_.end()) return {bytes_.begin() + 1, bytes_.end()};
  if (bytes_.end() - end_of_path < 2) return {};
  // Skips the marker and the inner type code: for a JSON code, 'a', 0, a string code and 'x', only
  // 'x' is returned.
  return {end_of_path + 2, bytes_.end()};
}

// The path comes back as stored, with its segment separators; only the debug text turns those into
// dots.
std::optional<std::string> Term::get_json_path() const {
  if (bytes_.empty() || bytes_[0] != to_code(TermType::Json)) return std::nullopt;
  const auto end_of_path = std::find(bytes_.begin() + 1, bytes_.end(), uint8_t{0});
  if (end_of_path == bytes_.end()) return std::nullopt;
  return std::string(bytes_.begin() + 1, end_of_path);
}

std::string Term::get_full_path(const Schema& schema) const {
  std::string path = schema.get_field_name(field_);
  if (auto json_path = get_json_path()) path.append(".").append(*json_path);
  return path;
}

void Term::append_bytes(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

// Appends without replacing anything, so it belongs directly after the end marker written by
// from_field_json_path.
void Term::append_type_and_str(std::string_view text) {
  bytes_.push_back(to_code(TermType::Str));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

// The caller does the mapping to unsigned: an I64 leaf must already have gone through i64_to_u64,
// or it will read back as another number.
void Term::append_type_and_fast_value(TermType type, uint64_t big_endian_image) {
  bytes_.push_back(to_code(type));
  append_u64(big_endian_image);
}

// An empty term or an unknown type code shows the field alone instead of panicking as typ() does.
std::optional<std::string> Term::debug() const {
  std::string out = "Term(field=" + std::to_string(field_.field_id()) + ", ";
  const auto type = bytes_.empty() ? std::nullopt : term_type_from_code(bytes_[0]);
  if (type) {
    out += "type=" + std::string(term_type_name(*type)) + ", ";
    if (!write_value_debug(*type, serialized_value_bytes(), out)) return std::nullopt;
  }
  out += ")";
  return out;
}

}  // namespace teralith
