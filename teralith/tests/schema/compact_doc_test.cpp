/*
 * Checks that values put into a CompactDoc come back unchanged, which bytes they occupy, and how
 * reading ends on malformed lists; the last test covers how JSON becomes an OwnedValue. CompactDoc
 * and OwnedValue both expose their contents as a ValueView, and to_owned turns such a view back
 * into an owned tree that can be compared with ==. The layout tests instead compare raw node bytes
 * and addresses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/support_values.hpp"
#include "teralith/schema/compact_doc.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads a value back as an OwnedValue, walking the view.
OwnedValue to_owned(const ValueView& v) {
  // Leaves are copied out of the view, while arrays and objects recurse into their entries, so the
  // depth of calls follows the nesting of the value.
  switch (v.kind()) {
    case ValueKind::Null: return OwnedValue::null();
    case ValueKind::Str: return OwnedValue::str(std::string(*v.as_str()));
    case ValueKind::PreTokStr: return OwnedValue::pre_tok_str(*v.as_pre_tok_str());
    case ValueKind::U64: return OwnedValue::u64(*v.as_u64());
    case ValueKind::I64: return OwnedValue::i64(*v.as_i64());
    case ValueKind::F64: return OwnedValue::f64(*v.as_f64());
    case ValueKind::Bool: return OwnedValue::boolean(*v.as_bool());
    case ValueKind::Date: return OwnedValue::date(*v.as_date());
    case ValueKind::Facet: return OwnedValue::facet(Facet::from_encoded(std::string(*v.as_facet())));
    case ValueKind::Bytes: return OwnedValue::bytes(Bytes(v.as_bytes()->begin(), v.as_bytes()->end()));
    case ValueKind::IpAddr: return OwnedValue::ip_addr(*v.as_ip_addr());
    case ValueKind::Array: {
      OwnedValue::Array items;
      // next() gives an empty result at the end, which stops the loop. A list that breaks off
      // early would thus show up as a shorter array.
      for (auto it = *v.as_array(); auto e = it.next();) items.push_back(to_owned(*e));
      return OwnedValue::array(std::move(items));
    }
    case ValueKind::Object: {
      OwnedValue::Object entries;
      for (auto it = *v.as_object(); auto e = it.next();) entries.emplace_back(std::string(e->first), to_owned(e->second));
      return OwnedValue::object(std::move(entries));
    }
  }
  return OwnedValue::null();
}

TEST(CompactDoc, KeepsEveryKindOfValue) {
  CompactDoc doc;
  std::vector<OwnedValue> values = testing::every_leaf();
  values.push_back(testing::nested_value());
  // Cycling through fields 0, 1 and 2 interleaves them, so the loop below also proves that
  // insertion order is kept rather than grouped by field.
  for (size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(doc.push_field_value(Field(static_cast<uint32_t>(i % 3)), values[i]));
  ASSERT_EQ(doc.num_field_values(), values.size());
  size_t i = 0;
  for (const auto& [field, value] : doc.field_values()) {
    EXPECT_EQ(field, Field(static_cast<uint32_t>(i % 3)));
    EXPECT_EQ(to_owned(value.as_value()), values[i]) << i;
    ++i;
  }
  // The owned tree shows the same values through its own view.
  EXPECT_EQ(to_owned(testing::nested_value().as_value()), testing::nested_value());
}

TEST(CompactDoc, NodeLayout) {
  CompactDoc doc;
  EXPECT_EQ(doc.get_first(Field(0)), std::nullopt);
  // Booleans and null live entirely in the reference: true is address 1 and null is address 0.
  // Neither adds a byte to the node data.
  EXPECT_EQ(doc.add_value(ValueView::boolean(true)).value(), (NodeRef{CompactValueType::Bool, 1}));
  EXPECT_EQ(doc.add_value(ValueView::null()).value(), (NodeRef{CompactValueType::Null, 0}));
  EXPECT_TRUE(doc.node_data().empty());

  const std::string text(200, 'x');
  // The length comes first, seven bits a byte with the low bits leading and the high bit marking
  // the last byte. 200 = 72 + 128 gives 0x48, then 1 with the end bit, 0x81. Two length bytes and
  // 200 characters make 202.
  EXPECT_EQ(doc.add_value(ValueView::str(text)).value(), (NodeRef{CompactValueType::Str, 0}));
  ASSERT_EQ(doc.node_data().size(), 202u);
  EXPECT_EQ(doc.node_data()[0], 0x48);
  EXPECT_EQ(doc.node_data()[1], 0x81);

  CompactDoc arrays;
  // An empty array still takes one byte, a length of zero with the end bit set.
  EXPECT_EQ(arrays.add_value(OwnedValue::array({}).as_value()).value(), (NodeRef{CompactValueType::Array, 0}));
  EXPECT_EQ(arrays.node_data(), Bytes{0x80});

  CompactDoc nested;
  // Children are written before the list because the list stores their addresses. The 0x84 is the
  // list's length in bytes, not its number of entries: two nodes of one type byte and one address
  // byte each.
  nested.add_value(OwnedValue::object({{"a", OwnedValue::u64(5)}}).as_value());
  // key "a" at 0, the u64 at 2, then the list: (1, 0) (2, 2).
  EXPECT_EQ(nested.node_data(), (Bytes{0x81, 'a', 5, 0, 0, 0, 0, 0, 0, 0, 0x84, 1, 0x80, 2, 0x82}));
}

TEST(CompactDoc, GetFirstGivesTheFirstValueOfAField) {
  CompactDoc doc;
  ASSERT_TRUE(doc.add_text(Field(1), "one"));
  ASSERT_TRUE(doc.add_text(Field(2), "x"));
  ASSERT_TRUE(doc.add_text(Field(1), "two"));
  EXPECT_EQ(doc.num_field_values(), 3u);
  EXPECT_EQ(doc.get_first(Field(1))->as_str(), "one");
  EXPECT_EQ(doc.get_first(Field(0)), std::nullopt);
  ASSERT_TRUE(doc.push_field_value(Field(3), ValueView::u64(1)));
  // Asking for the wrong kind gives nothing; the number is not converted to text.
  EXPECT_EQ(doc.get_first(Field(3))->as_str(), std::nullopt);
}

TEST(CompactDoc, RefusesFieldNumbersBeyondSixteenBits) {
  CompactDoc doc;
  EXPECT_TRUE(doc.add_text(Field(65535), "ok"));
  // 65535 is the largest field number that fits in sixteen bits. The refused call leaves the
  // document unchanged, as the count of 1 below shows.
  const auto refused = doc.add_text(Field(65536), "no");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "An invalid argument was passed: 'support only up to u16::MAX field ids'");
  EXPECT_EQ(doc.num_field_values(), 1u);
}

TEST(CompactDoc, WalkEndsEarlyOnDamagedLists) {
  // Hand-made lists: a type byte above 12, an address cut off by the end of the list.
  CompactDoc doc;
  // Puts a real string at address 0, so that the valid first entry of both lists below has
  // something to point at.
  const NodeRef text = doc.add_value(ValueView::str("a")).value();
  ASSERT_EQ(text.addr, 0u);
  // Each entry is a type byte and an address. The first, a Str at address 0, reads well, so the
  // walk is seen to stop at the second.
  const Bytes list = {1, 0x80, 13, 0x80};
  CompactDocArrayIter bad_type(doc, list);
  ASSERT_TRUE(bad_type.next());
  EXPECT_FALSE(bad_type.next());
  // The final 0x00 lacks the end bit, so the address asks for another byte that the list does not
  // have. The iterator then stays ended when called again.
  const Bytes cut = {1, 0x80, 1, 0x00};
  CompactDocArrayIter bad_addr(doc, cut);
  ASSERT_TRUE(bad_addr.next());
  EXPECT_FALSE(bad_addr.next());
  EXPECT_FALSE(bad_addr.next());
}

TEST(OwnedValue, FromJsonFollowsTheTypingRules) {
  const auto from = [](std::string_view text) {
    auto parsed = strict_json::parse(text);
    EXPECT_TRUE(parsed) << text;
    return OwnedValue::from_json(*parsed);
  };
  EXPECT_EQ(from("null"), OwnedValue::null());
  EXPECT_EQ(from("true"), OwnedValue::boolean(true));
  // Integers become i64 while they fit; 2^63 is one too large and becomes u64.
  EXPECT_EQ(from("9223372036854775807"), OwnedValue::i64(INT64_MAX));
  EXPECT_EQ(from("9223372036854775808"), OwnedValue::u64(uint64_t{1} << 63));
  EXPECT_EQ(from("-1"), OwnedValue::i64(-1));
  // A decimal point or an exponent makes the value an f64, even when it is a whole number.
  EXPECT_EQ(from("1.0"), OwnedValue::f64(1.0));
  EXPECT_EQ(from("1e2"), OwnedValue::f64(100.0));
  EXPECT_EQ(from("\"2024-01-01T00:00:00Z\""), OwnedValue::date(common::DateTime::from_timestamp_secs(1'704'067'200)));
  // The offset is applied: 01:00 at +01:00 is midnight UTC, the same instant as above.
  EXPECT_EQ(from("\"2024-01-01T01:00:00+01:00\""), OwnedValue::date(common::DateTime::from_timestamp_secs(1'704'067'200)));
  // Only a string that is a date as a whole is converted, so a leading space or a mere year at the
  // front leaves it text. The last one would fall in the year 10000 in UTC and stays text too.
  for (const char* s : {"\"2024x\"", "\"12 apples\"", "\"\"", "\" 2024-01-01T00:00:00Z\"", "\"9999-12-31T23:00:00-02:00\""}) {
    const std::string text(s);
    EXPECT_EQ(from(text), OwnedValue::str(text.substr(1, text.size() - 2))) << s;
  }
  // A repeated key keeps its later value, so "b" is 2, and "a" comes first although it was written
  // second.
  EXPECT_EQ(from(R"({"b":1,"a":[true,"x"],"b":2})"),
            OwnedValue::object({{"a", OwnedValue::array({OwnedValue::boolean(true), OwnedValue::str("x")})},
                                {"b", OwnedValue::i64(2)}}));
}

}  // namespace
}  // namespace teralith
