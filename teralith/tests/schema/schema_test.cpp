/*
 * Exercises schemas built in code: the numbering of fields, lookup by exact name or by dotted
 * path, equality, and what a field entry derives from its type and options. A builder hands out
 * numbers from 0 as fields are added and is given up by the move into build, after which the
 * numbers are used with the finished schema. Failed lookups come back as values, whereas breaking
 * a construction rule stops the process, which is why those cases run as death tests. Two helpers
 * supply a text option set and a four-field schema shared by several tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teralith/schema/schema.hpp"

namespace teralith {
namespace {

TextOptions jieba_text() {
  return TextOptions().set_indexing_options(
             TextFieldIndexing().set_tokenizer("jieba").set_index_option(IndexRecordOption::WithFreqsAndPositions)) |
         STORED;
}

// Numbers follow the order of adding: path 0, name 1, relative_path 2, body 3. Tests below rely on
// body being 3 and on 4 being out of range.
Schema wiki_schema() {
  SchemaBuilder builder;
  builder.add_text_field("path", string_options() | STORED);
  builder.add_text_field("name", jieba_text());
  builder.add_text_field("relative_path", string_options() | STORED);
  builder.add_text_field("body", jieba_text());
  return std::move(builder).build();
}

TEST(Schema, FieldsAreNumberedInOrderOfAdding) {
  SchemaBuilder builder;
  EXPECT_EQ(builder.add_text_field("path", TextOptions()), Field(0));
  EXPECT_EQ(builder.add_text_field("name", TextOptions()), Field(1));
  const Schema schema = std::move(builder).build();
  EXPECT_EQ(schema.num_fields(), 2u);
  EXPECT_EQ(schema.get_field_name(Field(1)), "name");
  EXPECT_EQ(wiki_schema().get_field("body").value(), Field(3));
  EXPECT_EQ(Field(3).debug(), "Field(3)");
}

TEST(Schema, GetFieldComparesNamesExactly) {
  const auto missing = wiki_schema().get_field("Body");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), TeralithError::Kind::FieldNotFound);
  EXPECT_EQ(missing.error().display(), "The field does not exist: 'Body'");
}

TEST(Schema, FindFieldTriesTheLongestPrefixFirst) {
  SchemaBuilder builder;
  // The numbers in the table come from this order: attrs 0, title 1, a 2, a.b 3, k.v 4. Both a and
  // a.b exist, so a.b.c could match two prefixes.
  builder.add_field(FieldEntry("attrs", FieldType::json_object(JsonObjectOptions())));
  builder.add_text_field("title", TextOptions());
  builder.add_text_field("a", TextOptions());
  builder.add_text_field("a.b", TextOptions());
  builder.add_text_field("k.v", TextOptions());
  const Schema schema = std::move(builder).build();

  struct Case {
    std::string path;
    // Empty means no field is found; otherwise this holds the field number and the part of the
    // path left over, which is "" when the whole path is the name.
    std::optional<std::pair<uint32_t, std::string>> expected;
  };
  // For a.b.c the prefix a.b wins over a, giving field 3 with c left, while a.x falls back to
  // field 2. In k\.v.x the split is at the second dot, and the escape is removed from the prefix
  // before it is compared with the name k.v.
  const std::vector<Case> cases = {
      {"title", std::pair{1u, ""}},
      {"attrs.color.name", std::pair{0u, "color.name"}},
      {"colour", std::nullopt},
      {"a.b.c", std::pair{3u, "c"}},
      {"a.x", std::pair{2u, "x"}},
      {"k\\.v.x", std::pair{4u, "x"}},
      {"k\\.v", std::nullopt},  // no unescaped dot, and the text is not a name as written
      {"attrs.a\\.b", std::pair{0u, "a\\.b"}},  // the rest keeps its escapes
      {"", std::nullopt},
      {".", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = schema.find_field(c.path);
    if (!c.expected) {
      EXPECT_FALSE(found) << c.path;
      continue;
    }
    ASSERT_TRUE(found) << c.path;
    EXPECT_EQ(found->first, Field(c.expected->first)) << c.path;
    EXPECT_EQ(found->second, c.expected->second) << c.path;
  }
}

TEST(Schema, EqualityComparesEntriesInOrder) {
  EXPECT_EQ(wiki_schema(), wiki_schema());
  const Schema a = wiki_schema();
  const Schema copy = a;
  EXPECT_EQ(a, copy);

  // The same four entries with the first two swapped: order alone makes schemas differ, as it
  // decides the field numbers.
  SchemaBuilder swapped;
  swapped.add_text_field("name", jieba_text());
  swapped.add_text_field("path", string_options() | STORED);
  swapped.add_text_field("relative_path", string_options() | STORED);
  swapped.add_text_field("body", jieba_text());
  EXPECT_NE(std::move(swapped).build(), wiki_schema());

  SchemaBuilder unstored;
  unstored.add_text_field("path", string_options());
  unstored.add_text_field("name", jieba_text());
  unstored.add_text_field("relative_path", string_options() | STORED);
  unstored.add_text_field("body", jieba_text());
  EXPECT_NE(std::move(unstored).build(), wiki_schema());

  SchemaBuilder other_tokenizer;
  other_tokenizer.add_text_field("path", string_options() | STORED);
  other_tokenizer.add_text_field("name", jieba_text());
  other_tokenizer.add_text_field("relative_path", string_options() | STORED);
  // Setting new indexing options replaces the tokenizer and the record option together while
  // stored stays on, so the difference from the wiki schema lies in the indexing of body alone.
  other_tokenizer.add_text_field("body", jieba_text().set_indexing_options(TextFieldIndexing()));
  EXPECT_NE(std::move(other_tokenizer).build(), wiki_schema());
}

TEST(FieldEntry, IndexedAndFieldNormRulesDifferByType) {
  const NumericOptions norms_not_indexed{.indexed = false, .fieldnorms = true};
  struct Case {
    FieldType type;
    bool indexed;
    bool fieldnorms;
  };
  // Numeric, bool and date fields report norms only when they are also indexed, so norms without
  // an index yield false. Bytes and IP fields report their own flag as it is. A facet counts as
  // indexed with no option set, and a JSON field reports no norms even with text indexing, whose
  // own default has them on.
  const std::vector<Case> cases = {
      {FieldType::str(TextOptions()), false, false},
      {FieldType::str(string_options()), true, true},
      {FieldType::str(TextOptions().set_indexing_options(TextFieldIndexing().set_fieldnorms(false))), true, false},
      {FieldType::u64(norms_not_indexed), false, false},
      {FieldType::i64({.indexed = true, .fieldnorms = true}), true, true},
      {FieldType::f64({.indexed = true, .fieldnorms = false}), true, false},
      {FieldType::boolean(norms_not_indexed), false, false},
      {FieldType::date({.indexed = false, .fieldnorms = true}), false, false},
      {FieldType::date({.indexed = true, .fieldnorms = true}), true, true},
      {FieldType::facet(FacetOptions()), true, false},
      {FieldType::bytes({.indexed = false, .fieldnorms = true}), false, true},
      {FieldType::json_object(JsonObjectOptions()), false, false},
      {FieldType::json_object(JsonObjectOptions().set_indexing_options(TextFieldIndexing())), true, false},
      {FieldType::ip_addr({.indexed = false, .fieldnorms = true}), false, true},
  };
  for (const Case& c : cases) {
    const FieldEntry entry("f", c.type);
    EXPECT_EQ(entry.is_indexed(), c.indexed) << entry.debug();
    EXPECT_EQ(entry.has_fieldnorms(), c.fieldnorms) << entry.debug();
  }
}

TEST(FieldEntry, DebugFormShowsNameAndOptions) {
  const FieldEntry entry = FieldEntry::new_text("body", jieba_text());
  EXPECT_EQ(entry.debug(),
            "FieldEntry { name: \"body\", field_type: Str(TextOptions { indexing: Some(TextFieldIndexing { record: "
            "WithFreqsAndPositions, fieldnorms: true, tokenizer: \"jieba\" }), stored: true, fast: IsEnabled(false), "
            "coerce: false }) }");
  EXPECT_EQ(FieldType::date({.precision = DateTimePrecision::Milliseconds}).debug(),
            "Date(DateOptions { indexed: false, fieldnorms: false, fast: false, stored: false, precision: Milliseconds })");
}

TEST(FieldEntry, FieldNamesNeedOnlyBeNonEmptyAndNotStartWithHyphen) {
  // The escaped bytes are two Chinese characters in UTF-8. A hyphen counts against a name only in
  // first place, so a- passes.
  for (const char* ok : {"a", "a.b", "with space", "/x", "\xE6\xAD\xA3\xE6\x96\x87", "a-"}) EXPECT_TRUE(is_valid_field_name(ok)) << ok;
  for (const char* bad : {"", "-a", "-"}) EXPECT_FALSE(is_valid_field_name(bad)) << bad;
}

TEST(FieldEntryDeathTest, CodeThatBreaksSchemaRulesStopsTheProgram) {
  // The expected text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(FieldEntry::new_text("-x", TextOptions()), "assertion failed: is_valid_field_name\\(&field_name\\)");
  EXPECT_DEATH(FieldEntry::new_text("", TextOptions()), "assertion failed: is_valid_field_name");
  EXPECT_DEATH(
      {
        SchemaBuilder b;
        b.add_text_field("x", TextOptions());
        b.add_text_field("x", TextOptions());
      },
      "Field already exists in schema x");
  EXPECT_DEATH(wiki_schema().get_field_entry(Field(4)), "index out of bounds");
}

TEST(FastFieldTextOptions, CombiningPrefersATokenizerOnTheLeft) {
  using F = FastFieldTextOptions;
  EXPECT_EQ(F::is_enabled(false) | F::is_enabled(true), F::is_enabled(true));
  EXPECT_EQ(F::is_enabled(false) | F::is_enabled(false), F::is_enabled(false));
  // When both sides name a tokenizer the left one wins; a plain true gives way to a tokenizer on
  // either side.
  EXPECT_EQ(F::enabled_with_tokenizer("a") | F::enabled_with_tokenizer("b"), F::enabled_with_tokenizer("a"));
  EXPECT_EQ(F::enabled_with_tokenizer("a") | F::is_enabled(true), F::enabled_with_tokenizer("a"));
  EXPECT_EQ(F::is_enabled(true) | F::enabled_with_tokenizer("b"), F::enabled_with_tokenizer("b"));
}

TEST(TextOptions, StoredFlagLeavesTheRestAlone) {
  const TextOptions base = TextOptions()
                               .set_indexing_options(TextFieldIndexing().set_tokenizer("x"))
                               .set_fast(FastFieldTextOptions::is_enabled(true));
  const TextOptions stored = base | STORED;
  EXPECT_TRUE(stored.stored);
  EXPECT_EQ(stored.indexing, base.indexing);
  EXPECT_EQ(stored.fast, base.fast);
  EXPECT_FALSE(stored.coerce);
}

}  // namespace
}  // namespace teralith
