/*
 * Pins down the JSON form of a schema in both directions: the exact text written for it, and what
 * the reader accepts, fills in or rejects. Text goes through the JSON parser first and the parsed
 * value then goes to the schema reader, so a syntax failure and a schema failure are separate
 * outcomes. One helper builds a schema of many field types for the round trip, and another wraps
 * an options value in a one-field schema so that tests of defaults and errors can vary just the
 * options. Reader errors carry a message and a position, which are checked in separate tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strict_json/json.hpp"
#include "teralith/schema/schema_json.hpp"

namespace teralith {
namespace {

std::string write(const Schema& schema) { return strict_json::write_pretty(schema_to_json(schema)); }

// The error text of reading `text` as a schema, or "ok".
std::string read_error(std::string_view text) {
  // The two stages stay distinguishable: a syntax failure gets the prefix "parse: ", while a
  // schema failure returns its message alone, without the position.
  auto parsed = strict_json::parse(text);
  if (!parsed) return "parse: " + parsed.error().to_string();
  auto schema = schema_from_json(*parsed);
  return schema ? "ok" : schema.error().message;
}

Schema read(std::string_view text) {
  auto parsed = strict_json::parse(text);
  EXPECT_TRUE(parsed) << text;
  auto schema = schema_from_json(*parsed);
  // gtest evaluates the streamed part only when the check fails, so the error is not touched on a
  // good result, which has none to read.
  EXPECT_TRUE(schema) << schema.error().to_string();
  return *schema;
}

// One field of the given type with the given options object.
std::string field(std::string_view type, std::string_view options) {
  // The options text is pasted in as it is, so a caller can also pass something that is not an
  // object, such as [] or 7, to provoke a type error.
  return "[{\"name\":\"f\",\"type\":\"" + std::string(type) + "\",\"options\":" + std::string(options) + "}]";
}

TEST(SchemaJson, WritesTheWikiFieldsWithExactKeysAndOmissions) {
  SchemaBuilder builder;
  builder.add_text_field("path", string_options() | STORED);
  builder.add_text_field("body", TextOptions().set_indexing_options(TextFieldIndexing().set_tokenizer("jieba").set_index_option(
                                     IndexRecordOption::WithFreqsAndPositions)) |
                                     STORED);
  // This field has no indexing, and the expected text then has no indexing key at all rather than
  // a null. The unset coerce flag is left out for all three fields, while a false fast is written.
  builder.add_text_field("note", TextOptions() | STORED);
  EXPECT_EQ(write(std::move(builder).build()), R"([
  {
    "name": "path",
    "type": "text",
    "options": {
      "indexing": {
        "record": "basic",
        "fieldnorms": true,
        "tokenizer": "raw"
      },
      "stored": true,
      "fast": false
    }
  },
  {
    "name": "body",
    "type": "text",
    "options": {
      "indexing": {
        "record": "position",
        "fieldnorms": true,
        "tokenizer": "jieba"
      },
      "stored": true,
      "fast": false
    }
  },
  {
    "name": "note",
    "type": "text",
    "options": {
      "stored": true,
      "fast": false
    }
  }
])");
}

// Flags differ from field to field, so a value written under another key or replaced by a default
// shows up in the comparison. Options not named in an initialiser keep their defaults.
Schema every_type() {
  SchemaBuilder b;
  // Coerce is true for this field and for u, and those are the two places where the key appears in
  // the expected output.
  b.add_field(FieldEntry("text", FieldType::str(TextOptions{.indexing = TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqs),
                                                            .stored = false,
                                                            .fast = FastFieldTextOptions::enabled_with_tokenizer("raw"),
                                                            .coerce = true})));
  b.add_field(FieldEntry("u", FieldType::u64({.indexed = true, .fieldnorms = false, .fast = true, .stored = true, .coerce = true})));
  b.add_field(FieldEntry("i", FieldType::i64({.indexed = false, .fieldnorms = true})));
  b.add_field(FieldEntry("f", FieldType::f64({.fast = true})));
  b.add_field(FieldEntry("b", FieldType::boolean({.stored = true})));
  b.add_field(FieldEntry("d", FieldType::date({.indexed = true, .precision = DateTimePrecision::Nanoseconds})));
  b.add_field(FieldEntry("h", FieldType::facet({.stored = true})));
  b.add_field(FieldEntry("y", FieldType::bytes({.indexed = true, .fieldnorms = true, .fast = false, .stored = true})));
  // With no indexing a JSON field writes an explicit null, unlike a text field, which drops the
  // key.
  b.add_field(FieldEntry("j", FieldType::json_object({.stored = true, .indexing = std::nullopt, .fast = FastFieldTextOptions::is_enabled(true), .expand_dots_enabled = true})));
  b.add_field(FieldEntry("j2", FieldType::json_object(JsonObjectOptions().set_indexing_options(TextFieldIndexing().set_fieldnorms(false)))));
  b.add_field(FieldEntry("ip", FieldType::ip_addr({.fast = true, .stored = false, .indexed = true, .fieldnorms = false})));
  return std::move(b).build();
}

TEST(SchemaJson, EveryTypeRoundTripsByteForByte) {
  const Schema schema = every_type();
  const std::string text = write(schema);
  const Schema back = read(text);
  // Comparing the schemas catches a value lost in reading, and comparing the two texts catches a
  // difference in writing. The compact literal is still needed, since a writer and a reader that
  // agreed on a wrong key would pass both checks.
  EXPECT_EQ(back, schema);
  EXPECT_EQ(write(back), text);
  EXPECT_EQ(strict_json::write_compact(schema_to_json(schema)),
            R"([{"name":"text","type":"text","options":{"indexing":{"record":"freq","fieldnorms":true,"tokenizer":"default"},"stored":false,"fast":{"with_tokenizer":"raw"},"coerce":true}},)"
            R"({"name":"u","type":"u64","options":{"indexed":true,"fieldnorms":false,"fast":true,"stored":true,"coerce":true}},)"
            R"({"name":"i","type":"i64","options":{"indexed":false,"fieldnorms":true,"fast":false,"stored":false}},)"
            R"({"name":"f","type":"f64","options":{"indexed":false,"fieldnorms":false,"fast":true,"stored":false}},)"
            R"({"name":"b","type":"bool","options":{"indexed":false,"fieldnorms":false,"fast":false,"stored":true}},)"
            R"({"name":"d","type":"date","options":{"indexed":true,"fieldnorms":false,"fast":false,"stored":false,"precision":"nanoseconds"}},)"
            R"({"name":"h","type":"facet","options":{"stored":true}},)"
            R"({"name":"y","type":"bytes","options":{"indexed":true,"fieldnorms":true,"fast":false,"stored":true}},)"
            R"({"name":"j","type":"json_object","options":{"stored":true,"indexing":null,"fast":true,"expand_dots_enabled":true}},)"
            R"({"name":"j2","type":"json_object","options":{"stored":false,"indexing":{"record":"basic","fieldnorms":false,"tokenizer":"default"},"fast":false,"expand_dots_enabled":false}},)"
            R"({"name":"ip","type":"ip_addr","options":{"fast":true,"stored":false,"indexed":true,"fieldnorms":false}}])");
  EXPECT_EQ(write(read("[]")), "[]");
}

TEST(SchemaJson, MissingKeysTakeTheirDefaults) {
  EXPECT_EQ(read(field("text", "{}")).fields()[0].field_type(), FieldType::str(TextOptions()));
  // An empty indexing object differs from an absent one: it switches indexing on with default
  // settings, whereas absent or null leaves the field unindexed.
  EXPECT_EQ(read(field("text", R"({"indexing":{}})")).fields()[0].field_type(),
            FieldType::str(TextOptions().set_indexing_options(TextFieldIndexing())));
  EXPECT_EQ(read(field("text", R"({"indexing":null,"stored":true})")).fields()[0].field_type(),
            FieldType::str(TextOptions() | STORED));
  // A numeric field may leave out fieldnorms, which then takes the value of indexed: true here,
  // false in the i64 case below. The bytes case shows the same rule.
  EXPECT_EQ(read(field("u64", R"({"indexed":true,"stored":false})")).fields()[0].field_type(),
            FieldType::u64({.indexed = true, .fieldnorms = true}));
  EXPECT_EQ(read(field("i64", R"({"indexed":false,"stored":false})")).fields()[0].field_type(),
            FieldType::i64({.indexed = false, .fieldnorms = false}));
  // A date has to spell out fieldnorms. What may be missing is fast, which becomes false, and
  // precision, which becomes seconds.
  EXPECT_EQ(read(field("date", R"({"indexed":true,"fieldnorms":false,"stored":false})")).fields()[0].field_type(),
            FieldType::date({.indexed = true, .precision = DateTimePrecision::Seconds}));
  EXPECT_EQ(read(field("bytes", R"({"indexed":true,"fast":false,"stored":false})")).fields()[0].field_type(),
            FieldType::bytes({.indexed = true, .fieldnorms = true}));
  EXPECT_EQ(read(field("json_object", R"({"stored":false,"fast":false})")).fields()[0].field_type(),
            FieldType::json_object(JsonObjectOptions()));
}

TEST(SchemaJson, LenientAboutOrderAndUnknownKeys) {
  // The options come before the type here, so they can only be interpreted once the type has been
  // found. Unknown keys sit at three depths: in the field, in its options and in the tokenizer
  // object.
  const Schema schema = read(
      R"([{"options":{"stored":true,"comment":1},"type":"facet","name":"f","comment":"ignored"},)"
      R"({"name":"t","options":{"fast":{"with_tokenizer":"raw","x":1}},"type":"text"}])");
  EXPECT_EQ(schema.fields()[0], FieldEntry("f", FieldType::facet({.stored = true})));
  EXPECT_EQ(schema.fields()[1].field_type(),
            FieldType::str(TextOptions().set_fast(FastFieldTextOptions::enabled_with_tokenizer("raw"))));
  // Names are taken as stored, even ones code could not add.
  EXPECT_EQ(read(field("text", "{}").replace(10, 1, "-")).fields()[0].name(), "-");
  // FieldEntry::new_text stops the program on an empty name, but a name read from JSON does not go
  // through that check.
  EXPECT_EQ(read(R"([{"name":"","type":"text","options":{}}])").fields()[0].name(), "");
}

TEST(SchemaJson, ReaderErrorsCarryTheExactMessages) {
  struct Case {
    std::string json;
    std::string message;
  };
  // Messages are matched in full. When several keys are missing one of them is named: an empty
  // ip_addr object reports fast, and with the other three keys present it reports fieldnorms. A
  // bad fast value is reported for the enum as a whole, so a string, an empty object and a numeric
  // tokenizer give the same text. Type errors quote the value found, as in integer `7` or floating
  // point `1.5`.
  const std::vector<Case> cases = {
      {"{}", "invalid type: map, expected struct Schema"},
      {"[1]", "invalid type: integer `1`, expected struct FieldEntry"},
      {R"([{"type":"text","options":{}}])", "missing field `name`"},
      {R"([{"name":"f","options":{}}])", "missing field `type`"},
      {R"([{"name":"f","type":"text"}])", "missing field `options`"},
      {R"([{"name":"f","name":"g","type":"text","options":{}}])", "duplicate field `name`"},
      {R"([{"name":5,"type":"text","options":{}}])", "invalid type: integer `5`, expected a string"},
      {R"([{"name":"f","type":"string","options":{}}])",
       "unknown variant `string`, expected one of `text`, `u64`, `i64`, `f64`, `bool`, `date`, `facet`, `bytes`, "
       "`json_object`, `ip_addr`"},
      {R"([{"name":"f","type":1,"options":{}}])", "invalid type: integer `1`, expected variant identifier"},
      {field("text", "[]"), "invalid type: sequence, expected struct TextOptions"},
      {field("text", R"({"indexing":{"record":"positions"}})"),
       "unknown variant `positions`, expected one of `basic`, `freq`, `position`"},
      {field("text", R"({"indexing":{"record":null}})"), "invalid type: null, expected variant identifier"},
      {field("text", R"({"indexing":true})"), "invalid type: boolean `true`, expected struct TextFieldIndexing"},
      {field("text", R"({"indexing":{"tokenizer":null}})"), "invalid type: null, expected a string"},
      {field("text", R"({"stored":"yes"})"), "invalid type: string \"yes\", expected a boolean"},
      {field("text", R"({"stored":true,"stored":false})"), "duplicate field `stored`"},
      {field("text", R"({"fast":"raw"})"), "data did not match any variant of untagged enum FastFieldTextOptions"},
      {field("text", R"({"fast":{"with_tokenizer":1}})"), "data did not match any variant of untagged enum FastFieldTextOptions"},
      {field("text", R"({"fast":{}})"), "data did not match any variant of untagged enum FastFieldTextOptions"},
      {field("u64", "{}"), "missing field `indexed`"},
      {field("u64", R"({"fieldnorms":true})"), "missing field `indexed`"},
      {field("f64", R"({"indexed":true})"), "missing field `stored`"},
      {field("bool", "7"), "invalid type: integer `7`, expected struct NumericOptionsDeser"},
      {field("date", R"({"indexed":true,"stored":true})"), "missing field `fieldnorms`"},
      {field("date", R"({"indexed":true,"fieldnorms":true,"stored":true,"precision":"hours"})"),
       "unknown variant `hours`, expected one of `seconds`, `milliseconds`, `microseconds`, `nanoseconds`"},
      {field("date", "null"), "invalid type: null, expected struct DateOptions"},
      {field("bytes", R"({"indexed":true,"stored":true})"), "missing field `fast`"},
      {field("bytes", "[]"), "invalid type: sequence, expected struct BytesOptionsDeser"},
      {field("ip_addr", R"({"fast":true,"stored":true,"indexed":true})"), "missing field `fieldnorms`"},
      {field("ip_addr", R"({})"), "missing field `fast`"},
      {field("ip_addr", "1.5"), "invalid type: floating point `1.5`, expected struct IpAddrOptions"},
      {field("facet", "{}"), "missing field `stored`"},
      {field("facet", "\"x\""), "invalid type: string \"x\", expected struct FacetOptions"},
      {field("json_object", R"({"stored":true})"), "missing field `fast`"},
      {field("json_object", R"({"fast":true})"), "missing field `stored`"},
      {field("json_object", "false"), "invalid type: boolean `false`, expected struct JsonObjectOptions"},
      // "options" seen before "type" is read once the type is known.
      {R"([{"options":{},"name":"f","type":"u64"}])", "missing field `indexed`"},
      {R"([{"name":"a","type":"text","options":{}},{"name":"a","type":"u64","options":{"indexed":true,"stored":true}}])",
       "Field already exists in schema a"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.json), c.message) << c.json;
}

TEST(SchemaJson, ErrorsSayWhereReadingStopped) {
  auto parsed = strict_json::parse("[\n  {\"name\": \"f\", \"type\": \"u64\", \"options\": {}}\n]");
  ASSERT_TRUE(parsed);
  auto schema = schema_from_json(*parsed);
  ASSERT_FALSE(schema);
  EXPECT_TRUE(schema.error().position.known());
  EXPECT_EQ(schema.error().position.line, 2u);
}

}  // namespace
}  // namespace teralith
