/*
 * Writes small sets of documents through FastFieldsWriter into a byte vector and reads the columns
 * back through FastFieldReaders. make_schema supplies one schema with a field of each tested type,
 * write_docs turns documents into file bytes, and open gives readers over those bytes with the
 * same schema. The tests check how values are converted and ordered, how field names and JSON
 * paths map to column names, and what unknown tokenizers or damaged bytes lead to.
 */
#include <gtest/gtest.h>

#include "support/damage.hpp"
#include "teralith/fastfield/fast_fields.hpp"
#include "teralith/schema/facet.hpp"
#include "teralith/schema/owned_value.hpp"
#include "teralith_common/write.hpp"

namespace teralith {
namespace {

using columnar::ColumnType;

// The zero field ids and the empty schema are placeholders; make_schema overwrites them, so a
// Fixture made directly is not usable.
struct Fixture {
  Schema schema = Schema::builder().build();
  Field u{0}, i{0}, date{0}, title{0}, tags{0}, json{0}, json_dots{0}, bytes{0}, ip{0}, plain{0};
};

// The field named plain is the u64 field left without the fast option, for the tests that expect a
// refusal. The facet field sets no fast option either, yet it gets a column.
Fixture make_schema() {
  SchemaBuilder b;
  NumericOptions fast;
  fast.fast = true;
  DateOptions date;
  date.fast = true;
  JsonObjectOptions json;
  json.fast = FastFieldTextOptions::is_enabled(true);
  // Copied after the fast option is set, so the two JSON fields differ just in whether a dot
  // inside a key splits it into path steps.
  JsonObjectOptions json_dots = json;
  json_dots.expand_dots_enabled = true;
  BytesOptions bytes;
  bytes.fast = true;
  IpAddrOptions ip;
  ip.fast = true;
  Fixture f;
  f.u = b.add_field(FieldEntry("u", FieldType::u64(fast)));
  f.i = b.add_field(FieldEntry("i", FieldType::i64(fast)));
  f.date = b.add_field(FieldEntry("date", FieldType::date(date)));
  f.title = b.add_text_field("title", TextOptions().set_fast(FastFieldTextOptions::enabled_with_tokenizer("default")));
  f.tags = b.add_field(FieldEntry("tags", FieldType::facet(FacetOptions{})));
  f.json = b.add_field(FieldEntry("json", FieldType::json_object(json)));
  f.json_dots = b.add_field(FieldEntry("jd", FieldType::json_object(json_dots)));
  f.bytes = b.add_field(FieldEntry("bytes", FieldType::bytes(bytes)));
  f.ip = b.add_field(FieldEntry("ip", FieldType::ip_addr(ip)));
  f.plain = b.add_field(FieldEntry("plain", FieldType::u64(NumericOptions{})));
  f.schema = std::move(b).build();
  return f;
}

// Wraps the leaf in the given number of objects, from the inside out: nested(2, 7) is {"k": {"k":
// 7}}, and zero levels return the leaf itself.
OwnedValue nested(int levels, OwnedValue leaf) {
  for (int l = 0; l < levels; ++l) leaf = OwnedValue::object({{"k", std::move(leaf)}});
  return leaf;
}

// Documents get their ids from their position in the vector. The checks are EXPECT because an
// ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> write_docs(const Fixture& f, const std::vector<CompactDoc>& docs) {
  auto writer = FastFieldsWriter::from_schema_and_tokenizer_manager(f.schema, TokenizerManager::default_manager());
  EXPECT_TRUE(writer);
  for (const auto& d : docs) EXPECT_TRUE(writer->add_document(d));
  std::vector<uint8_t> out;
  common::VecWriter sink(out);
  EXPECT_TRUE(writer->serialize(sink));
  return out;
}

FastFieldReaders open(const Fixture& f, const std::vector<uint8_t>& bytes) {
  auto r = FastFieldReaders::open(common::FileSlice(bytes), f.schema);
  EXPECT_TRUE(r) << r.error().display();
  return std::move(*r);
}

TEST(FastFieldsWriter, ValuesOfEachKind) {
  const Fixture f = make_schema();
  std::vector<CompactDoc> docs(2);
  // These are 1.5 s and -1.5 s in nanoseconds. The negative one tells truncation from flooring,
  // which would give -2 s instead of -1 s.
  ASSERT_TRUE(docs[0].push_field_value(f.date, OwnedValue::date(common::DateTime::from_timestamp_nanos(1'500'000'000))));
  ASSERT_TRUE(docs[1].push_field_value(f.date, OwnedValue::date(common::DateTime::from_timestamp_nanos(-1'500'000'000))));
  ASSERT_TRUE(docs[0].push_field_value(f.title, OwnedValue::str("Hello big World")));
  // The facets are added in reverse of their sorted order: "/z" gets ordinal 1 and "/a/b" ordinal
  // 0. Reading back {0, 1} therefore shows sorting and not insertion order.
  ASSERT_TRUE(docs[0].push_field_value(f.tags, OwnedValue::facet(*Facet::from_text("/z"))));
  ASSERT_TRUE(docs[0].push_field_value(f.tags, OwnedValue::facet(*Facet::from_text("/a/b"))));
  ASSERT_TRUE(docs[1].push_field_value(f.i, OwnedValue::i64(-4)));
  ASSERT_TRUE(docs[1].push_field_value(f.plain, OwnedValue::u64(4)));
  // The same-looking path is written in two ways: as nested objects with value 1 and as the single
  // key "a.b" with value 2. In this field they must stay two columns, while the jd field below
  // turns the dotted key into the nested path.
  ASSERT_TRUE(docs[0].push_field_value(f.json, OwnedValue::object({{"a", OwnedValue::object({{"b", OwnedValue::u64(1)}})}})));
  ASSERT_TRUE(docs[0].push_field_value(f.json, OwnedValue::object({{"a.b", OwnedValue::u64(2)}})));
  ASSERT_TRUE(docs[0].push_field_value(f.json_dots, OwnedValue::object({{"a.b", OwnedValue::u64(3)}})));
  ASSERT_TRUE(docs[1].push_field_value(f.json, OwnedValue::object({{"deep", nested(19, OwnedValue::u64(7))}})));
  ASSERT_TRUE(docs[1].push_field_value(f.json, OwnedValue::object({{"deeper", nested(20, OwnedValue::u64(7))}})));
  const auto bytes = write_docs(f, docs);
  FastFieldReaders r = open(f, bytes);

  // A fast field that no document fills still has its declared column.
  auto u = *r.dynamic_column_handle("u", ColumnType::U64);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->open()->num_values(), 0u);
  // The outer result itself is false here. For "u" above it is dereferenced first, because a
  // lookup can also succeed and hold no column.
  EXPECT_FALSE(r.dynamic_column_handle("plain", ColumnType::U64));  // not fast: an error

  // Dates are truncated toward zero to the field's precision (seconds).
  auto date = *r.u64_lenient_for_type(std::nullopt, "date");
  ASSERT_TRUE(date);
  EXPECT_EQ(date->second, ColumnType::DateTime);
  // The lenient column hands out signed values in their u64 mapping, so they must be mapped back
  // before they are compared.
  EXPECT_EQ(common::u64_to_i64(*date->first.first(0)), 1'000'000'000);
  EXPECT_EQ(common::u64_to_i64(*date->first.first(1)), -1'000'000'000);

  // A tokenized text field records one value per token.
  auto title = *r.str("title");
  ASSERT_TRUE(title);
  // "Hello big World" splits into three tokens, so document 0 has three values and the column is
  // multivalued.
  EXPECT_EQ(title->term_ord_column().values_for_doc(0).size(), 3u);
  EXPECT_EQ(title->term_ord_column().get_cardinality(), columnar::Cardinality::Multivalued);

  // Facet values of a document are sorted by ordinal.
  auto tags = *r.str("tags");
  EXPECT_EQ(tags->term_ord_column().values_for_doc(0), (std::vector<uint64_t>{0, 1}));

  // JSON paths: nested objects and dotted keys.
  auto nested_ab = *r.columnar().read_columns(std::string("json\x01" "a\x01" "b"));
  ASSERT_EQ(nested_ab.size(), 1u);
  // One value, not two: the value under the key "a.b" has not been merged into the nested path.
  EXPECT_EQ(nested_ab[0].open_u64_lenient()->values_for_doc(0).size(), 1u);
  // Byte 1 separates the path steps in a column name. The literals are split after \x01 because a
  // hex escape takes in the hex digits that follow, so "\x01a" would be the single byte 0x1a.
  EXPECT_EQ(r.columnar().read_columns("json\x01" "a.b")->size(), 1u);
  EXPECT_EQ(r.columnar().read_columns(std::string("jd\x01" "a\x01" "b"))->size(), 1u);
  // A dotted name from the caller is turned into the stored form, with the field name first.
  EXPECT_EQ(*r.resolve_field("jd.a.b"), std::string("jd\x01" "a\x01" "b"));
  EXPECT_EQ(*r.resolve_field("json.a"), std::string("json\x01" "a"));
  // 19 nested objects below the top level are recorded, 20 are dropped.
  std::string deep = "json\x01" "deep", deeper = "json\x01" "deeper";
  for (int l = 0; l < 19; ++l) deep += "\x01k";
  for (int l = 0; l < 20; ++l) deeper += "\x01k";
  EXPECT_EQ(r.columnar().read_columns(deep)->size(), 1u);
  // A path that was dropped gives an empty list of columns, not an error.
  EXPECT_TRUE(r.columnar().read_columns(deeper)->empty());
}

TEST(FastFieldReaders, ResolvingNames) {
  const Fixture f = make_schema();
  FastFieldReaders r = open(f, write_docs(f, {CompactDoc()}));
  EXPECT_EQ(*r.resolve_field("u"), std::string("u"));
  // A number field has no paths below it, so "u.x" resolves to nothing, just like an unknown name.
  // A known field that is not fast is an error instead, as "plain" shows.
  EXPECT_EQ(*r.resolve_field("u.x"), std::nullopt);
  EXPECT_EQ(*r.resolve_field("nothing"), std::nullopt);
  auto err = r.resolve_field("plain");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().display(), "An invalid argument was passed: 'Field \"plain\" is not configured as fast field'");
  // Only an I64 column: a U64-only lookup finds nothing.
  EXPECT_FALSE(*r.u64_lenient_for_type(std::vector<ColumnType>{ColumnType::U64}, "i"));
  // The star unwraps the result and the test is on the optional inside it. A column is found
  // although the one document is empty.
  EXPECT_TRUE(*r.u64_lenient_for_type(std::vector<ColumnType>{ColumnType::I64}, "i"));
  EXPECT_TRUE(*r.column_opt<int64_t>("i"));
  // A typed lookup does not convert: the I64 column is not offered as uint64_t.
  EXPECT_FALSE(*r.column_opt<uint64_t>("i"));
  EXPECT_TRUE(*r.column_opt<columnar::U128>("ip"));
}

TEST(FastFieldsWriter, UnknownTokenizer) {
  SchemaBuilder b;
  b.add_text_field("t", TextOptions().set_fast(FastFieldTextOptions::enabled_with_tokenizer("nope")));
  // The schema accepts any tokenizer name here; the name is looked up when the writer is created,
  // before a document is added.
  auto w = FastFieldsWriter::from_schema_and_tokenizer_manager(std::move(b).build(), TokenizerManager::default_manager());
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().display(), "An invalid argument was passed: 'Tokenizer \"nope\" not found'");
}

TEST(FastFieldReaders, DamagedFileGivesErrors) {
  const Fixture f = make_schema();
  std::vector<CompactDoc> docs(3);
  for (uint32_t d = 0; d < 3; ++d) ASSERT_TRUE(docs[d].push_field_value(f.u, OwnedValue::u64(d * 1000)));
  const auto bytes = write_docs(f, docs);
  testing::for_each_damaged_copy(bytes, [&](const std::vector<uint8_t>& damaged) {
    auto r = FastFieldReaders::open(common::FileSlice(damaged), f.schema);
    // A damaged copy may fail to open or may still open, and both are accepted. The test makes no
    // claim about values; it requires that opening and reading return without a crash.
    if (!r) return;
    auto c = r->u64_lenient_for_type(std::nullopt, "u");
    // Both an error and a missing column end the check for this copy, so the column is read just
    // when it exists.
    if (c && *c) (void)(*c)->first.values_for_doc(1);
  }, 3);
}

}  // namespace
}  // namespace teralith
