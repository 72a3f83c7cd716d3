/*
 * Checks the binary form of stored documents and of the values inside them, both as exact bytes
 * and by reading them back. A document is a count, then for each stored value a four-byte field
 * number, a type code and the value's data; counts and lengths use a variable-length form whose
 * last byte has the top bit set. The helpers write or read either a bare value or a whole
 * document, with format version 2 unless a test asks for 1. Later tests feed in damaged, truncated
 * or very deeply nested bytes and expect an error result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/support_values.hpp"
#include "teralith/schema/compact_doc.hpp"
#include "teralith/schema/document_deserializer.hpp"
#include "teralith/schema/document_serializer.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;

// The stored text fields take the numbers 0 to stored_fields - 1 and the unstored one comes last,
// so with three stored fields number 3 is the one whose values are not written.
Schema schema_with(size_t stored_fields, bool last_unstored = true) {
  SchemaBuilder b;
  for (size_t i = 0; i < stored_fields; ++i) b.add_text_field("f" + std::to_string(i), TextOptions() | STORED);
  if (last_unstored) b.add_text_field("unstored", TextOptions());
  return std::move(b).build();
}

Bytes serialize(const CompactDoc& doc, const Schema& schema) {
  Bytes out;
  const auto r = BinaryDocumentSerializer(out, schema).serialize_doc(doc);
  EXPECT_TRUE(r) << r.error().message();
  return out;
}

Bytes encode(const OwnedValue& v) {
  Bytes out;
  EXPECT_TRUE(BinaryValueSerializer(out).serialize_value(v.as_value()));
  return out;
}

std::expected<OwnedValue, DeserializeError> decode(const Bytes& bytes, uint32_t version = 2) {
  std::span<const uint8_t> cursor(bytes);
  auto v = BinaryValueDeserializer(cursor, version).read_any();
  // Reading advances the cursor, so bytes left after a successful read mean that the value was
  // taken to be shorter than its encoding.
  if (v && !cursor.empty()) ADD_FAILURE() << cursor.size() << " bytes left over";
  return v;
}

std::expected<CompactDoc, DeserializeError> read_doc(const Bytes& bytes, uint32_t version = 2) {
  auto reader = BinaryDocumentDeserializer::from_reader(bytes, version);
  if (!reader) return std::unexpected(reader.error());
  return CompactDoc::deserialize(*reader);
}

std::string error_text(const std::expected<OwnedValue, DeserializeError>& r) {
  return r ? "ok" : r.error().display();
}

TEST(StoredDocument, ByteLayout) {
  const Schema schema = schema_with(3);
  CompactDoc only_unstored;
  ASSERT_TRUE(only_unstored.add_text(Field(3), "x"));
  EXPECT_EQ(serialize(only_unstored, schema), Bytes{0x80});

  CompactDoc hi;
  ASSERT_TRUE(hi.add_text(Field(3), "skipped"));
  ASSERT_TRUE(hi.add_text(Field(2), "hi"));
  // The count is 1 although two values were added, because the one in unstored field 3 is left
  // out. 0x81 is that count, 02 00 00 00 is field 2 in little-endian order, 0x00 is the text code
  // and 0x82 the length 2.
  EXPECT_EQ(serialize(hi, schema), (Bytes{0x81, 0x02, 0, 0, 0, 0x00, 0x82, 'h', 'i'}));
}

TEST(StoredDocument, ValueEncodings) {
  Ipv6Addr ip;
  ip.octets[0] = 0x20, ip.octets[15] = 0x01;
  struct Case {
    OwnedValue value;
    Bytes expected;
  };
  // Numbers are little-endian, so -2 starts with 0xFE. Doubles are first mapped to an ordered
  // form: 1.0 has the bits 0x3FF0 and zeros, which become 0xBFF0 with the top bit set, while -0.0
  // has its bits inverted to 0x7FFF and ones. A facet drops its leading slash and has a 0 between
  // segments. An object counts keys and values separately, so one entry gives 0x82.
  const std::vector<Case> cases = {
      {OwnedValue::str("hi"), {0, 0x82, 'h', 'i'}},
      {OwnedValue::u64(1), {1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {OwnedValue::i64(-2), {2, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {OwnedValue::facet(*Facet::from_text("/a/b")), {3, 0x83, 'a', 0, 'b'}},
      {OwnedValue::bytes({9, 8}), {4, 0x82, 9, 8}},
      {OwnedValue::date(common::DateTime::from_timestamp_nanos(1000)), {5, 0xE8, 0x03, 0, 0, 0, 0, 0, 0}},
      {OwnedValue::f64(-0.0), {6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {OwnedValue::f64(1.0), {6, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},
      {OwnedValue::boolean(true), {9, 1}},
      {OwnedValue::ip_addr(ip), {10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}},
      {OwnedValue::null(), {11}},
      {OwnedValue::array({OwnedValue::null(), OwnedValue::boolean(false)}), {12, 0x82, 11, 9, 0}},
      {OwnedValue::array({}), {12, 0x80}},
      {OwnedValue::object({{"k", OwnedValue::null()}}), {13, 0x82, 0, 0x81, 'k', 11}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.value), c.expected);
    EXPECT_EQ(decode(c.expected).value(), c.value);
  }
  PreTokenizedString p;
  p.text = "a";
  const std::string json = p.to_json();
  // The JSON text is 24 bytes long, so its length fits in the seven low bits of a single byte,
  // 0x98. Code 7 announces an extended type, and the 0 after it selects the pre-tokenized one.
  Bytes pre = {7, 0, static_cast<uint8_t>(0x80 | json.size())};
  pre.insert(pre.end(), json.begin(), json.end());
  EXPECT_EQ(encode(OwnedValue::pre_tok_str(p)), pre);
  EXPECT_EQ(json, R"({"text":"a","tokens":[]})");
}

TEST(StoredDocument, EveryKindRoundTrips) {
  const Schema schema = schema_with(3);
  std::vector<OwnedValue> values = testing::every_leaf();
  values.push_back(testing::nested_value());
  CompactDoc doc;
  // Spreading the values over fields 0 to 3 puts those at index 3, 7, 11 and so on in the unstored
  // field; the reading loop skips these indices to stay in step.
  for (size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(doc.push_field_value(Field(static_cast<uint32_t>(i % 4)), values[i]));
  const Bytes bytes = serialize(doc, schema);

  auto reader = BinaryDocumentDeserializer::from_reader(bytes, 2);
  ASSERT_TRUE(reader);
  size_t expected_index = 0;
  while (true) {
    auto next = reader->next_field();
    ASSERT_TRUE(next) << next.error().display();
    // Two layers are unpacked: the outer result reports a read error, and the inner optional is
    // empty at the end of the document.
    if (!*next) break;
    while (expected_index % 4 == 3) ++expected_index;  // field 3 is not stored
    ASSERT_LT(expected_index, values.size());
    EXPECT_EQ((*next)->first, Field(static_cast<uint32_t>(expected_index % 4)));
    const OwnedValue& expected = values[expected_index];
    if (expected.as_pre_tok_str()) {
      // At the top of a field only the text is kept.
      EXPECT_EQ((*next)->second, OwnedValue::str(expected.as_pre_tok_str()->text));
    } else {
      EXPECT_EQ((*next)->second, expected) << expected_index;
    }
    ++expected_index;
  }

  // Writing what was read gives the same bytes again.
  auto again = read_doc(bytes);
  ASSERT_TRUE(again);
  EXPECT_EQ(serialize(*again, schema), bytes);
}

TEST(StoredDocument, PreTokenizedValuesInsideArraysKeepTheirTokens) {
  const Schema schema = schema_with(1);
  CompactDoc doc;
  const PreTokenizedString p = testing::sample_pre_tokenized();
  // The same value goes in twice, nested and at the top of the field. Nested it keeps its tokens;
  // at the top it is reduced to the text Hello World.
  ASSERT_TRUE(doc.push_field_value(Field(0), OwnedValue::array({OwnedValue::pre_tok_str(p)})));
  ASSERT_TRUE(doc.push_field_value(Field(0), OwnedValue::pre_tok_str(p)));
  auto back = read_doc(serialize(doc, schema));
  ASSERT_TRUE(back);
  auto first = back->field_value(0).second.as_value().as_array()->next();
  ASSERT_TRUE(first);
  ASSERT_NE(first->as_pre_tok_str(), nullptr);
  EXPECT_EQ(*first->as_pre_tok_str(), p);
  EXPECT_EQ(back->field_value(1).second.as_str(), "Hello World");
}

TEST(StoredDocument, VersionOneDatesAreMicroseconds) {
  const Bytes date = {5, 0xE8, 0x03, 0, 0, 0, 0, 0, 0};
  // The stored number is 1000. Version 1 counts it in microseconds, giving 1,000,000 ns, and
  // version 2 takes it as nanoseconds.
  EXPECT_EQ(decode(date, 1).value(), OwnedValue::date(common::DateTime::from_timestamp_nanos(1'000'000)));
  EXPECT_EQ(decode(date, 2).value(), OwnedValue::date(common::DateTime::from_timestamp_nanos(1'000)));
  // Scaling wraps instead of overflowing on absurd values.
  EXPECT_TRUE(decode({5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 1));
}

TEST(StoredDocument, OlderJsonObjectFormIsRead) {
  // This form has no length in front, so its end has to be found from the JSON itself. The null
  // appended after it can be read only if the cursor stopped right behind the closing brace.
  const std::string json = R"({"b":"2024-01-01T00:00:00Z","a":[1,-2,1.5]})";
  Bytes bytes = {8};
  bytes.insert(bytes.end(), json.begin(), json.end());
  bytes.push_back(11);  // a following value
  std::span<const uint8_t> cursor(bytes);
  BinaryValueDeserializer reader(cursor, 1);
  auto value = reader.read_any();
  ASSERT_TRUE(value) << value.error().display();
  // Values are typed by content: integers become i64, 1.5 becomes a double, and a string holding a
  // timestamp becomes a date.
  EXPECT_EQ(*value, OwnedValue::object({{"a", OwnedValue::array({OwnedValue::i64(1), OwnedValue::i64(-2), OwnedValue::f64(1.5)})},
                                        {"b", OwnedValue::date(common::DateTime::from_timestamp_secs(1'704'067'200))}}));
  EXPECT_EQ(reader.read_any().value(), OwnedValue::null());

  Bytes broken = {8, '{', '"', 'a', '"', ':', '}'};
  const auto r = decode(broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), DeserializeError::Kind::Custom);
  // Columns count from the start of the JSON, not from the type code: the brace standing where a
  // value belongs is the sixth character.
  EXPECT_EQ(r.error().display(), "expected value at line 1 column 6");
  EXPECT_EQ(error_text(decode({8, '[', ']'})), "invalid type: sequence, expected a map at line 1 column 1");
}

TEST(StoredDocument, DamagedValuesGiveTheirErrors) {
  struct Case {
    Bytes bytes;
    std::string message;
  };
  // A length of 0x00 bytes does not end, as no byte has the top bit set. 0xC3 opens a two-byte
  // UTF-8 sequence that 0x28 cannot continue. An object key with code 1 is a number where a string
  // is needed, and an object count of 1 leaves a key without its value. Eight bytes of 0x7F and an
  // 0x81 announce more than 2^56 items.
  const std::vector<Case> cases = {
      {{}, "The value could not be read: failed to fill whole buffer"},
      {{14}, "The value could not be read: No field type is associated with code 14"},
      {{255}, "The value could not be read: No field type is associated with code 255"},
      {{7}, "The value could not be read: failed to fill whole buffer"},
      {{7, 1}, "The value could not be read: No extended field type is associated with code 1"},
      {{9, 2}, "The value could not be read: invalid bool value on deserialization, data corrupted"},
      {{1, 0, 0, 0}, "The value could not be read: failed to fill whole buffer"},
      {{0, 0x00, 0x00}, "The value could not be read: Reach end of buffer while reading VInt"},
      {{0, 0x82, 'a'}, "The value could not be read: failed to fill whole buffer"},
      {{0, 0x82, 0xC3, 0x28}, "The value could not be read: stream did not contain valid UTF-8"},
      {{4, 0x85, 1, 2}, "The value could not be read: failed to fill whole buffer"},
      {{10, 1, 2, 3}, "The value could not be read: failed to fill whole buffer"},
      {{7, 0, 0x82, '{', '}'}, "The value could not be read: Failed to parse string data as PreTokenizedString."},
      {{13, 0x82, 1, 0, 0, 0, 0, 0, 0, 0, 0, 11}, "Type Mismatch: Expected String but found U64"},
      {{13, 0x81, 0, 0x81, 'k', 11}, "The value could not be read: An object announces 1 values; a key without a value"},
      // Absurd counts and lengths fail on the missing bytes without reserving memory for them.
      {{12, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81, 11}, "The value could not be read: failed to fill whole buffer"},
      {{4, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}, "The value could not be read: failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    const auto r = decode(c.bytes);
    EXPECT_EQ(error_text(r), c.message);
  }
  const auto mismatch = decode({13, 0x82, 1, 0, 0, 0, 0, 0, 0, 0, 0, 11});
  EXPECT_EQ(mismatch.error().debug(), "TypeMismatch { expected: String, actual: U64 }");
}

// A document's texts are read straight from its bytes, its other values through the value
// reader: a damaged text, wherever it stands among them, fails the document with the error
// the value reader gives for it.
TEST(StoredDocument, DamagedTextsFailTheDocumentAsTheValueReaderDoes) {
  // These are texts without their type code: no length at all, a length that does not end, too few
  // bytes, two forms of bad UTF-8, and a huge length with nothing behind it.
  const std::vector<Bytes> damaged_texts = {
      {}, {0x00, 0x00}, {0x82, 'a'}, {0x82, 0xC3, 0x28}, {0x81, 0xFF}, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81},
  };
  const Bytes good_text = {0, 0, 0, 0, 0, 0x82, 'o', 'k'};
  const Bytes number = {1, 0, 0, 0, 1, 7, 0, 0, 0, 0, 0, 0, 0};
  for (const Bytes& text : damaged_texts) {
    Bytes value = {0};
    value.insert(value.end(), text.begin(), text.end());
    const std::string expected = error_text(decode(value));
    ASSERT_NE(expected, "ok");
    for (const Bytes& before : {Bytes{}, good_text, number}) {
      // The count includes the damaged text, so it is 1 when nothing comes before it and 2
      // otherwise. The five bytes added next to last are field number 2 and the text code 0.
      Bytes doc = {static_cast<uint8_t>(0x80 | (before.empty() ? 1 : 2))};
      doc.insert(doc.end(), before.begin(), before.end());
      doc.insert(doc.end(), {2, 0, 0, 0, 0});
      doc.insert(doc.end(), text.begin(), text.end());
      const auto r = read_doc(doc);
      ASSERT_FALSE(r) << ::testing::PrintToString(doc);
      EXPECT_EQ(r.error().display(), expected) << ::testing::PrintToString(doc);
    }
  }
  // A text under a field number past sixteen bits is refused as any other value is.
  const auto wide = read_doc({0x81, 0x00, 0x00, 0x01, 0x00, 0, 0x81, 'a'});
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().display(), "support only up to u16::MAX field ids");
  // Texts and other values mixed keep their fields and order.
  Bytes mixed = {0x83};
  mixed.insert(mixed.end(), good_text.begin(), good_text.end());
  mixed.insert(mixed.end(), number.begin(), number.end());
  mixed.insert(mixed.end(), {0, 0, 0, 0, 0, 0x83, 0xE4, 0xB8, 0xAD});
  const auto r = read_doc(mixed);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->get_first(Field(0))->as_str(), "ok");
  EXPECT_EQ(r->get_first(Field(1))->as_value().as_u64(), 7u);
  std::vector<std::string> texts;
  for (const auto& [field, value] : r->field_values()) {
    if (field == Field(0)) texts.emplace_back(*value.as_value().as_str());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"ok", "\xE4\xB8\xAD"}));
}

TEST(StoredDocument, DeepNestingIsRefusedNotRecursedInto) {
  Bytes deep;
  // Each pair of bytes opens an array of one element, so the input nests 100,000 levels deep, and
  // recursing once per level could exhaust the stack. Exactly kMaxValueNesting levels, as built
  // below, still pass.
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {12, 0x81});
  deep.push_back(11);
  EXPECT_EQ(error_text(decode(deep)), "The value could not be read: stored value nested too deeply");

  Bytes ok;
  for (uint32_t i = 0; i < kMaxValueNesting; ++i) ok.insert(ok.end(), {12, 0x81});
  ok.push_back(11);
  EXPECT_TRUE(decode(ok));
}

TEST(StoredDocument, EveryTruncationOfADocumentFails) {
  const Schema schema = schema_with(3);
  CompactDoc doc;
  std::vector<OwnedValue> values = testing::every_leaf();
  values.push_back(testing::nested_value());
  for (size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(doc.push_field_value(Field(static_cast<uint32_t>(i % 3)), values[i]));
  const Bytes bytes = serialize(doc, schema);
  ASSERT_TRUE(read_doc(bytes));
  // The cuts run from no bytes to all but the last one. Even a cut that falls between two values
  // has to fail, because the count at the front announces more values than remain.
  for (size_t len = 0; len < bytes.size(); ++len) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
    EXPECT_FALSE(read_doc(cut)) << "cut at " << len;
  }
  EXPECT_EQ(read_doc({}).error().display(), "The value could not be read: Reach end of buffer while reading VInt");
  EXPECT_EQ(read_doc({0x81, 1, 0}).error().display(), "The value could not be read: failed to fill whole buffer");
}

TEST(StoredDocument, FieldNumbersBeyondSixteenBitsAreRefused) {
  const auto r = read_doc({0x81, 0x00, 0x00, 0x01, 0x00, 11});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "support only up to u16::MAX field ids");
  // Little-endian FF FF 00 00 is 65535, the largest field number accepted; the refused one above
  // is 65536.
  EXPECT_TRUE(read_doc({0x81, 0xFF, 0xFF, 0x00, 0x00, 11}));
}

}  // namespace
}  // namespace teralith
