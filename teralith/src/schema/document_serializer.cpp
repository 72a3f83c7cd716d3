/*
 * Writes documents and values as bytes in the layout that the document deserializer reads.
 * serialize_doc() writes the number of stored entries, then for each one its field id and its
 * value, which serialize_value() encodes as a type code and payload, recursing for arrays and
 * objects. Counts precede their contents, so the contents are walked once to count and again to
 * write, and check_count() compares the two. Bytes are appended to the caller's vector, and an
 * error leaves those already written in place.
 */
#include "teralith/schema/document_serializer.hpp"

#include <string>

#include "schema/little_endian.hpp"
#include "teralith_common/order_preserving.hpp"
#include "teralith_common/vint.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

namespace {

// These numbers are stored on disk and must agree with read_type_code() in the deserializer;
// changing one makes existing documents unreadable.
enum Code : uint8_t {
  kString = 0, kU64 = 1, kI64 = 2, kFacet = 3, kBytes = 4, kDate = 5, kF64 = 6, kExtended = 7,
  kBool = 9, kIpAddr = 10, kNull = 11, kArray = 12, kObject = 13,
};
constexpr uint8_t kExtendedPreTokStr = 0;

void put_text(std::vector<uint8_t>& out, std::string_view text) {
  // The length is in bytes, not characters: "é" in UTF-8 is written as length 2 followed by two
  // bytes.
  common::VInt::serialize_into_vec(text.size(), out);
  out.insert(out.end(), text.begin(), text.end());
}

common::IoResult<void> check_count(uint64_t expected, uint64_t written) {
  if (expected == written) return {};
  return std::unexpected(common::IoError(common::IoErrorKind::Other,
                                         "Unexpected number of entries written to serializer, expected " +
                                             std::to_string(expected) + " entries, got " + std::to_string(written) +
                                             " entries"));
}

}  // namespace

common::IoResult<void> BinaryValueSerializer::serialize_value(const ValueView& value) {
  std::vector<uint8_t>& out = *out_;
  switch (value.kind()) {
    case ValueKind::Null: out.push_back(kNull); return {};
    case ValueKind::Str: out.push_back(kString); put_text(out, *value.as_str()); return {};
    case ValueKind::U64: out.push_back(kU64); put_u64_le(out, *value.as_u64()); return {};
    // The cast keeps the bit pattern, so -1 becomes eight 0xFF bytes and the reader's cast back
    // restores the sign.
    case ValueKind::I64: out.push_back(kI64); put_u64_le(out, static_cast<uint64_t>(*value.as_i64())); return {};
    case ValueKind::F64: out.push_back(kF64); put_u64_le(out, common::f64_to_u64(*value.as_f64())); return {};
    case ValueKind::Date:
      out.push_back(kDate);
      // Dates are written in nanoseconds, which the reader assumes for any store version but 1.
      put_u64_le(out, static_cast<uint64_t>(value.as_date()->into_timestamp_nanos()));
      return {};
    case ValueKind::Facet: out.push_back(kFacet); put_text(out, *value.as_facet()); return {};
    case ValueKind::Bytes: {
      const auto bytes = *value.as_bytes();
      out.push_back(kBytes);
      common::VInt::serialize_into_vec(bytes.size(), out);
      out.insert(out.end(), bytes.begin(), bytes.end());
      return {};
    }
    case ValueKind::Bool: out.push_back(kBool); out.push_back(*value.as_bool() ? 1 : 0); return {};
    case ValueKind::IpAddr: {
      const Ipv6Addr ip = *value.as_ip_addr();
      out.push_back(kIpAddr);
      for (size_t i = 0; i < 16; ++i) out.push_back(ip.octets[15 - i]);
      return {};
    }
    // Through serialize_doc() only values nested in arrays or objects get here, since it replaces
    // a top-level one by its text. The extended code takes two bytes, followed by the tokens and
    // text as JSON.
    case ValueKind::PreTokStr:
      out.push_back(kExtended);
      out.push_back(kExtendedPreTokStr);
      put_text(out, value.as_pre_tok_str()->to_json());
      return {};
    case ValueKind::Array: {
      uint64_t announced = 0;
      // Counts on a separate iterator, because the count must be written before the elements; the
      // loop below starts over with a fresh one.
      for (auto counting = *value.as_array(); counting.next();) ++announced;
      out.push_back(kArray);
      common::VInt::serialize_into_vec(announced, out);
      uint64_t written = 0;
      for (auto elements = *value.as_array(); auto element = elements.next(); ++written) {
        FW_TRY(serialize_value(*element));
      }
      return check_count(announced, written);
    }
    case ValueKind::Object: {
      uint64_t announced = 0;
      // Keys and values count separately, so three entries announce 6; the reader refuses an odd
      // number.
      for (auto counting = *value.as_object(); counting.next();) announced += 2;
      out.push_back(kObject);
      common::VInt::serialize_into_vec(announced, out);
      uint64_t written = 0;
      for (auto entries = *value.as_object(); auto entry = entries.next(); written += 2) {
        // Keys carry a type code too, and the reader fails with a type mismatch if it is not the
        // string code.
        out.push_back(kString);
        put_text(out, entry->first);
        FW_TRY(serialize_value(entry->second));
      }
      return check_count(announced, written);
    }
  }
  return {};
}

common::IoResult<void> BinaryDocumentSerializer::serialize_doc(const CompactDoc& doc) {
  // Counting and writing must use the same test, or the announced number would differ from the
  // entries that follow. A field with several values gets one entry for each.
  const auto is_stored = [&](Field field) { return schema_->get_field_entry(field).is_stored(); };
  uint64_t announced = 0;
  for (const auto& [field, value] : doc.field_values()) announced += is_stored(field) ? 1 : 0;
  common::VInt::serialize_into_vec(announced, *out_);
  uint64_t written = 0;
  BinaryValueSerializer values(*out_);
  for (const auto& [field, value] : doc.field_values()) {
    if (!is_stored(field)) continue;
    // Lowest byte first: field id 258 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i) out_->push_back(static_cast<uint8_t>(field.field_id() >> (8 * i)));
    const ValueView view = value.as_value();
    // Only the text of a top-level pre-tokenized value is kept; its tokens served indexing.
    const auto result = view.kind() == ValueKind::PreTokStr
                            ? values.serialize_value(ValueView::str(view.as_pre_tok_str()->text))
                            : values.serialize_value(view);
    if (!result) return result;
    ++written;
  }
  return check_count(announced, written);
}

}  // namespace teralith
