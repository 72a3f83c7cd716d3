/*
 * Decodes a stored document from bytes: a VInt entry count, then for each entry a four-byte
 * little-endian field id, a type code and the value. The document reader walks the entries with
 * next_field(), or with next_str_field() where a text can be handed out without copying, and the
 * two share one position and one count. Values go through a value reader that holds a pointer to
 * the caller's cursor, so whatever it consumes also moves the document on. Arrays and objects
 * recurse through nested readers on that same cursor. Failures travel back as DeserializeError
 * values.
 */
#include "teralith/schema/document_deserializer.hpp"

#include <string>

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/order_preserving.hpp"
#include "teralith_common/vint.hpp"
#include "utf8/utf8.hpp"

namespace teralith {

namespace {

// The type code of a text value, the one a stored document is read for most.
constexpr uint8_t kStringTypeCode = 0;

using common::IoError;
using common::IoErrorKind;

template <class T>
using Read = std::expected<T, DeserializeError>;

DeserializeError corrupted(IoError e) { return DeserializeError::corrupted_value(std::move(e)); }
DeserializeError invalid_data(std::string message) { return corrupted(common::invalid_data(std::move(message))); }

// The next `n` bytes, or "failed to fill whole buffer".
Read<std::span<const uint8_t>> take(std::span<const uint8_t>& cursor, uint64_t n) {
  // The length is compared as a 64-bit number before it is narrowed to size_t, so a huge length
  // from the data can't shrink into one that fits. On failure the cursor stays where it was.
  if (n > cursor.size()) return std::unexpected(corrupted(common::unexpected_eof()));
  const auto bytes = cursor.first(static_cast<size_t>(n));
  cursor = cursor.subspan(static_cast<size_t>(n));
  return bytes;
}

Read<uint64_t> read_u64_le(std::span<const uint8_t>& cursor) {
  auto bytes = take(cursor, 8);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  uint64_t v = 0;
  // The last byte is taken first and ends up highest: bytes 01 02 followed by six zeros give
  // 0x0201, which is 513.
  for (int i = 7; i >= 0; --i) v = (v << 8) | (*bytes)[static_cast<size_t>(i)];
  return v;
}

Read<uint64_t> read_vint(std::span<const uint8_t>& cursor) {
  auto v = common::VInt::deserialize(cursor);
  if (!v) return std::unexpected(corrupted(std::move(v.error())));
  return *v;
}

// A VInt length and then exactly that many bytes of UTF-8 text. (Text cut short by the end
// of the document is damage, and is reported as such rather than read as a shorter text.)
Read<std::string_view> read_text_in_place(std::span<const uint8_t>& cursor) {
  auto len = read_vint(cursor);
  if (!len) return std::unexpected(std::move(len.error()));
  auto bytes = take(cursor, *len);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The view points into the document's own bytes, so it is valid only while they are; read_text()
  // makes a copy for values that must own their text.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!utf8::is_valid(text)) return std::unexpected(invalid_data("stream did not contain valid UTF-8"));
  return text;
}

Read<std::string> read_text(std::span<const uint8_t>& cursor) {
  auto text = read_text_in_place(cursor);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::string(*text);
}

// Where a JSON value that starts at the front of `bytes` ends: past the bracket that
// closes the first object or array, skipping over strings. npos when it does not close.
size_t json_value_extent(std::string_view text) {
  // Only nesting depth is tracked, not whether the bracket kinds match, because the parser judges
  // the text afterwards. For {"a":"}"}x the brace at index 6 is inside a string and is skipped,
  // the one at index 8 brings depth back to 0, and the result is 9.
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0 || --depth == 0) return i + 1;
    } else if (depth == 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return std::string_view::npos;  // not an object: let the parser say what it is
    }
  }
  return std::string_view::npos;
}

}  // namespace

// Consumes the type code, and for code 7 a second byte that selects the extended type. The numbers
// are the stored format and must agree with the Code enum of the serializer; 8 is accepted here
// although that enum has no entry for it.
Read<ValueType> BinaryValueDeserializer::read_type_code() {
  auto code = take(*cursor_, 1);
  if (!code) return std::unexpected(std::move(code.error()));
  const uint8_t c = (*code)[0];
  switch (c) {
    case kStringTypeCode: return ValueType::String;
    case 1: return ValueType::U64;
    case 2: return ValueType::I64;
    case 3: return ValueType::Facet;
    case 4: return ValueType::Bytes;
    case 5: return ValueType::DateTime;
    case 6: return ValueType::F64;
    case 7: {
      auto ext = take(*cursor_, 1);
      if (!ext) return std::unexpected(std::move(ext.error()));
      if ((*ext)[0] == 0) return ValueType::PreTokStr;
      return std::unexpected(
          invalid_data("No extended field type is associated with code " + std::to_string((*ext)[0])));
    }
    case 8: return ValueType::JSONObject;
    case 9: return ValueType::Bool;
    case 10: return ValueType::IpAddr;
    case 11: return ValueType::Null;
    case 12: return ValueType::Array;
    case 13: return ValueType::Object;
    default: return std::unexpected(invalid_data("No field type is associated with code " + std::to_string(c)));
  }
}

Read<OwnedValue> BinaryValueDeserializer::read_any() {
  auto type = read_type_code();
  if (!type) return std::unexpected(std::move(type.error()));
  return read_value(*type);
}

// Expects the type code to be consumed already, with the cursor at the first byte of the payload.
// Fixed-size types take their bytes directly, while text and bytes start with a VInt length.
Read<OwnedValue> BinaryValueDeserializer::read_value(ValueType type) {
  std::span<const uint8_t>& cursor = *cursor_;
  switch (type) {
    case ValueType::String: {
      auto text = read_text(cursor);
      if (!text) return std::unexpected(std::move(text.error()));
      return OwnedValue::str(std::move(*text));
    }
    case ValueType::Facet: {
      // The stored text is already in the encoded form, with zero bytes between segments, so it is
      // not parsed as a slash-separated path.
      auto text = read_text(cursor);
      if (!text) return std::unexpected(std::move(text.error()));
      return OwnedValue::facet(Facet::from_encoded(std::move(*text)));
    }
    case ValueType::U64:
    case ValueType::I64:
    case ValueType::F64:
    case ValueType::DateTime: {
      auto v = read_u64_le(cursor);
      if (!v) return std::unexpected(std::move(v.error()));
      if (type == ValueType::U64) return OwnedValue::u64(*v);
      if (type == ValueType::I64) return OwnedValue::i64(static_cast<int64_t>(*v));
      if (type == ValueType::F64) return OwnedValue::f64(common::u64_to_f64(*v));
      // The same eight bytes mean different times by store version: a stamp of 1,000,000 is one
      // second in version 1, which counts microseconds, and one millisecond in the others, which
      // count nanoseconds.
      const auto stamp = static_cast<int64_t>(*v);
      return OwnedValue::date(version_ == 1 ? common::DateTime::from_timestamp_micros(stamp)
                                            : common::DateTime::from_timestamp_nanos(stamp));
    }
    case ValueType::Bytes: {
      auto len = read_vint(cursor);
      if (!len) return std::unexpected(std::move(len.error()));
      auto bytes = take(cursor, *len);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      return OwnedValue::bytes(std::vector<uint8_t>(bytes->begin(), bytes->end()));
    }
    case ValueType::IpAddr: {
      auto bytes = take(cursor, 16);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      Ipv6Addr ip;
      // The address is stored with its last octet first, so stored byte 0 becomes octet 15. The
      // serializer reverses it the same way.
      for (size_t i = 0; i < 16; ++i) ip.octets[15 - i] = (*bytes)[i];
      return OwnedValue::ip_addr(ip);
    }
    case ValueType::Bool: {
      auto byte = take(cursor, 1);
      if (!byte) return std::unexpected(std::move(byte.error()));
      if ((*byte)[0] > 1) return std::unexpected(invalid_data("invalid bool value on deserialization, data corrupted"));
      return OwnedValue::boolean((*byte)[0] == 1);
    }
    case ValueType::PreTokStr: {
      auto text = read_text(cursor);
      if (!text) return std::unexpected(std::move(text.error()));
      // The payload is JSON text inside a length-prefixed string, so it can be well-formed UTF-8
      // and still fail here.
      auto value = PreTokenizedString::from_json(*text);
      if (!value) {
        return std::unexpected(corrupted(IoError(IoErrorKind::Other, "Failed to parse string data as PreTokenizedString.")));
      }
      return OwnedValue::pre_tok_str(std::move(*value));
    }
    case ValueType::Null: return OwnedValue::null();
    case ValueType::Array: return read_array();
    case ValueType::Object: return read_object();
    case ValueType::JSONObject: return read_json_object();
  }
  return std::unexpected(DeserializeError::unsupported_type(type));
}

// Counts come from the data: they are never used to reserve memory, only to stop.
Read<OwnedValue> BinaryValueDeserializer::read_array() {
  // Arrays and objects recurse through read_any(), and the input decides how deep. Each level
  // passes depth_ + 1 to its inner reader, so this check bounds the stack that nested data can
  // use.
  if (depth_ >= kMaxValueNesting) return std::unexpected(invalid_data("stored value nested too deeply"));
  auto count = read_vint(*cursor_);
  if (!count) return std::unexpected(std::move(count.error()));
  // The inner reader shares the cursor, so after the loop this reader stands just behind the last
  // element. Each element takes at least its type byte, so a count larger than the data ends in an
  // end-of-data error.
  BinaryValueDeserializer inner(*cursor_, version_, depth_ + 1);
  OwnedValue::Array elements;
  for (uint64_t i = 0; i < *count; ++i) {
    auto element = inner.read_any();
    if (!element) return std::unexpected(std::move(element.error()));
    elements.push_back(std::move(*element));
  }
  return OwnedValue::array(std::move(elements));
}

Read<OwnedValue> BinaryValueDeserializer::read_object() {
  if (depth_ >= kMaxValueNesting) return std::unexpected(invalid_data("stored value nested too deeply"));
  auto count = read_vint(*cursor_);
  if (!count) return std::unexpected(std::move(count.error()));
  // Every entry is a key and a value, so an odd count announces a key without a value.
  if (*count % 2 != 0) {
    return std::unexpected(invalid_data("An object announces " + std::to_string(*count) +
                                        " values; a key without a value"));
  }
  // The count covers keys and values separately: two entries are stored as 4, and the loop
  // advances by 2 for each pair. Entries are appended in stored order, and a repeated key is kept
  // as a further entry.
  BinaryValueDeserializer inner(*cursor_, version_, depth_ + 1);
  OwnedValue::Object entries;
  for (uint64_t read = 0; read < *count; read += 2) {
    auto key_type = inner.read_type_code();
    if (!key_type) return std::unexpected(std::move(key_type.error()));
    if (*key_type != ValueType::String) {
      return std::unexpected(DeserializeError::type_mismatch(ValueType::String, *key_type));
    }
    // Reading through this reader's cursor continues right after the key's type code, because
    // inner advanced the same one.
    auto key = read_text(*cursor_);
    if (!key) return std::unexpected(std::move(key.error()));
    auto value = inner.read_any();
    if (!value) return std::unexpected(std::move(value.error()));
    entries.emplace_back(std::move(*key), std::move(*value));
  }
  return OwnedValue::object(std::move(entries));
}

// The older form: one JSON object, not length-prefixed; reading goes on after it.
Read<OwnedValue> BinaryValueDeserializer::read_json_object() {
  const std::string_view rest(reinterpret_cast<const char*>(cursor_->data()), cursor_->size());
  // The JSON has no length of its own, so its end must be found first; otherwise the parser would
  // also be given the bytes of the next values. When no end is found, the whole rest is parsed so
  // that the parser supplies the error. The cursor moves only once an object has been parsed.
  const size_t extent = json_value_extent(rest);
  const std::string_view text = extent == std::string_view::npos ? rest : rest.substr(0, extent);
  auto parsed = strict_json::parse(text, strict_json::ParseOptions{.max_depth = 128});
  if (!parsed) return std::unexpected(DeserializeError::custom(parsed.error().to_string()));
  if (!parsed->is_object()) return std::unexpected(DeserializeError::custom(strict_json::invalid_type(*parsed, "a map").to_string()));
  *cursor_ = cursor_->subspan(text.size());
  // Dates made from strings here are in nanoseconds already, whatever the store's version.
  return OwnedValue::from_json(*parsed);
}

std::expected<BinaryDocumentDeserializer, DeserializeError> BinaryDocumentDeserializer::from_reader(
    std::span<const uint8_t> bytes, uint32_t doc_store_version) {
  // Reading the count advances the local span, so the reader starts at the first field id. It
  // keeps a view of the bytes and not a copy, so the caller must keep them alive.
  auto count = read_vint(bytes);
  if (!count) return std::unexpected(std::move(count.error()));
  return BinaryDocumentDeserializer(bytes, *count, doc_store_version);
}

std::expected<std::optional<std::pair<Field, std::string_view>>, DeserializeError>
BinaryDocumentDeserializer::next_str_field() {
  // An empty result means either that the entries are used up or that the next one is not a plain
  // text; callers tell the two apart by going on with next_field(), which returns empty only at
  // the end. The 5 is four id bytes plus the type code. A shorter rest is also left to
  // next_field(), which reports the damage.
  if (read_ == count_ || rest_.size() < 5 || rest_[4] != kStringTypeCode) return std::nullopt;
  const uint32_t field = common::load_le<uint32_t>(rest_);
  // Works on a copy of the position, so an error leaves rest_ and read_ untouched, and both move
  // together on success.
  std::span<const uint8_t> cursor = rest_.subspan(5);
  auto text = read_text_in_place(cursor);
  if (!text) return std::unexpected(std::move(text.error()));
  rest_ = cursor;
  ++read_;
  return std::pair{Field(field), *text};
}

std::expected<std::optional<std::pair<Field, OwnedValue>>, DeserializeError> BinaryDocumentDeserializer::next_field() {
  if (read_ == count_) return std::nullopt;
  auto field_bytes = take(rest_, 4);
  if (!field_bytes) return std::unexpected(std::move(field_bytes.error()));
  const uint32_t field = common::load_le<uint32_t>(*field_bytes);
  // The value reader advances rest_ itself. If it fails, rest_ has already passed the field id, so
  // the document can't be read further after an error.
  BinaryValueDeserializer values(rest_, version_);
  auto value = values.read_any();
  if (!value) return std::unexpected(std::move(value.error()));
  ++read_;
  return std::pair{Field(field), std::move(*value)};
}

}  // namespace teralith
