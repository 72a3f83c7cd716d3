// read_record: object and array forms, absent/duplicate/unknown keys, and where each
// refusal is placed. The fixture is a settings-like record: two required fields, an
// optional one and three with defaults, in the order the messages count them.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "strict_json/json.hpp"

namespace strict_json {
namespace {

// Runs read_record over a six-field fixture and checks both the filled record and the exact
// refusals. A text goes through parse and then read_prefs, whose callback gets a field index and a
// value and stores the result in the matching member; an error from either stage is passed on as
// it is. Fields left out do not reach the callback, so their defaults are the initialisers here.
// The visited list records which indexes arrived and in what order.
struct Prefs {
  std::string active;
  std::optional<std::string> dir;
  std::string theme = "system";
  uint32_t width = 240;
  std::map<std::string, std::string> providers;
  bool onboarded = false;
  std::vector<size_t> visited;  // field indexes handed to the reader, in order
};

// The row number is the index handed to the callback, the position in the array form and the place
// in the list of names in messages. Moving a row therefore means changing the switch in read_prefs
// and the expected texts: panel_width is row 3 and must stay case 3.
constexpr Field kPrefsFields[] = {
    {"active_provider", Presence::Required}, {"wiki_dir", Presence::Optional},
    {"theme", Presence::Defaulted},          {"panel_width", Presence::Defaulted},
    {"providers", Presence::Required},       {"onboarded", Presence::Defaulted},
};

// Takes the result by value so that its content can be moved out. On an error `to` is left as it
// was.
template <class T, class U>
std::expected<void, Error> assign(std::expected<T, Error> r, U& to) {
  if (!r) return std::unexpected(r.error());
  to = std::move(*r);
  return {};
}

// A plain map has no fixed fields, so its members are walked here without read_record. The first
// value that is not a string ends the walk; entries stored before it stay in `out`, which
// read_prefs then discards.
std::expected<void, Error> read_providers(const Value& v, Prefs& out) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
  for (const Member& m : v.members()) {
    auto s = read_string(m.value);
    if (!s) return std::unexpected(s.error());
    out.providers[m.key] = *s;  // a repeated provider key replaces the earlier one
  }
  return {};
}

std::expected<Prefs, Error> read_prefs(const Value& v, UnknownFields unknown = UnknownFields::Ignore,
                                       ArrayForm form = ArrayForm::Accept) {
  Prefs p;
  // The callback runs while read_record is working and writes to `p` by reference, so `p` is
  // complete only once `ok` has been checked.
  auto ok = read_record(v, "struct Settings", kPrefsFields, unknown, form,
                        [&](size_t i, const Value& f) -> std::expected<void, Error> {
                          // Logged before the value is read, so a field whose reader fails is
                          // counted as visited too.
                          p.visited.push_back(i);
                          switch (i) {
                            case 0: return assign(read_string(f), p.active);
                            // read_optional turns null into an empty optional and leaves other
                            // values to read_string.
                            case 1: return assign(read_optional<std::string>(f, read_string), p.dir);
                            case 2: return assign(read_string(f), p.theme);
                            case 3: return assign(read_u32(f), p.width);
                            case 4: return read_providers(f, p);
                            case 5: return assign(read_bool(f), p.onboarded);
                          }
                          // Reached only for an index without a case. It makes a row added to the
                          // table but not to the switch fail visibly, and the callback has to
                          // return something on this path.
                          return std::unexpected(custom("no such field"));
                        });
  if (!ok) return std::unexpected(ok.error());
  return p;
}

std::expected<Prefs, Error> read_prefs_text(std::string_view text, UnknownFields unknown = UnknownFields::Ignore,
                                            ArrayForm form = ArrayForm::Accept) {
  auto v = parse(text);
  if (!v) return std::unexpected(v.error());
  return read_prefs(*v, unknown, form);
}

// Folds both outcomes into one string, so a table row needs a single comparison. A text that is
// accepted by mistake yields "no error", which then shows up in the failure.
std::string error_of(std::string_view text, UnknownFields unknown = UnknownFields::Ignore,
                     ArrayForm form = ArrayForm::Accept) {
  auto p = read_prefs_text(text, unknown, form);
  return p ? "no error" : p.error().to_string();
}

TEST(RecordObject, AllFieldsInAnyOrderUnknownKeysSkipped) {
  auto p = read_prefs_text(R"({"onboarded": true, "providers": {"a": "x", "b": "y", "a": "z"}, "extra": [1, {}],
                               "panel_width": 0, "theme": "dark", "wiki_dir": "/w", "active_provider": "a"})");
  ASSERT_TRUE(p.has_value()) << p.error().to_string();
  EXPECT_EQ(p->active, "a");
  EXPECT_EQ(p->dir, "/w");
  EXPECT_EQ(p->theme, "dark");
  EXPECT_EQ(p->width, 0u);
  // The repeated key "a" ends as "z". Inside a map field a duplicate replaces the earlier value,
  // while a repeated field of the record itself is refused.
  EXPECT_EQ(p->providers, (std::map<std::string, std::string>{{"a", "z"}, {"b", "y"}}));
  EXPECT_TRUE(p->onboarded);
  // The unknown key "extra" leaves no trace here: it is skipped before the callback.
  EXPECT_EQ(p->visited, (std::vector<size_t>{5, 4, 3, 2, 1, 0}));  // text order
}

TEST(RecordObject, AbsentOptionalAndDefaultedFieldsAreNotVisited) {
  auto p = read_prefs_text(R"({"active_provider": "openai", "providers": {}})");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->dir, std::nullopt);
  EXPECT_EQ(p->theme, "system");
  EXPECT_EQ(p->width, 240u);
  EXPECT_FALSE(p->onboarded);
  // Only the two required fields, 0 and 4, were in the text.
  EXPECT_EQ(p->visited, (std::vector<size_t>{0, 4}));
}

// A key that is present with null is not the same as an absent one. Its reader decides: wiki_dir
// accepts null, but theme refuses it even though the field has a default.
TEST(RecordObject, NullGoesToTheFieldReader) {
  EXPECT_EQ(read_prefs_text(R"({"active_provider": "a", "providers": {}, "wiki_dir": null})")->dir, std::nullopt);
  EXPECT_EQ(error_of(R"({"active_provider": "a", "providers": {}, "theme": null})"),
            "invalid type: null, expected a string at line 1 column 55");
}

// The error is the full to_string text, so each row checks the place along with the message.
struct RecordErrorCase {
  std::string text;
  std::string error;
};

class RecordError : public ::testing::TestWithParam<RecordErrorCase> {};

TEST_P(RecordError, Refused) { EXPECT_EQ(error_of(GetParam().text), GetParam().error); }

// Shows a failing row by its JSON text; GoogleTest finds the function through the namespace of the
// parameter type.
void PrintTo(const RecordErrorCase& c, std::ostream* os) { *os << c.text; }

// The column is the last byte of what is blamed. In the first row the second "theme" fills columns
// 40 to 46, and the 5 after it, which would be a wrong type, is not reached. 4294967296 is one
// more than a u32 holds, so its kind is right and its value is not.
const RecordErrorCase kObjectErrors[] = {
    // The duplicate is reported at its key, before its value is looked at.
    {R"({"active_provider": "a", "theme": "x", "theme": 5})", "duplicate field `theme` at line 1 column 46"},
    {"{\"active_provider\": \"a\",\n \"active_provider\": \"a\", \"providers\": {}}",
     "duplicate field `active_provider` at line 2 column 18"},
    // Members are handled in text order: whichever fault comes first is the one reported.
    {R"({"theme": 1, "theme": "x"})", "invalid type: integer `1`, expected a string at line 1 column 11"},
    {R"({"theme": "x", "theme": 1})", "duplicate field `theme` at line 1 column 22"},
    {R"({"theme": "x", "panel_width": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 32"},
    {R"({"panel_width": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
    {R"({"panel_width": 240.5})", "invalid type: floating point `240.5`, expected u32 at line 1 column 21"},
    // Absent required fields: the first in field order, at the closing brace.
    {"{}", "missing field `active_provider` at line 1 column 2"},
    {R"({"providers": {}, "theme": "dark"})", "missing field `active_provider` at line 1 column 34"},
    {"{\"active_provider\": \"a\"\n}", "missing field `providers` at line 2 column 1"},
    // Errors inside a field's value carry their own place.
    {R"({"active_provider": "a", "providers": {"x": 1}})", "invalid type: integer `1`, expected a string at line 1 column 45"},
    // Other kinds than an object or an array.
    {R"("settings")", "invalid type: string \"settings\", expected struct Settings at line 1 column 10"},
    {"null", "invalid type: null, expected struct Settings at line 1 column 4"},
    {"7", "invalid type: integer `7`, expected struct Settings at line 1 column 1"},
};
INSTANTIATE_TEST_SUITE_P(Object, RecordError, ::testing::ValuesIn(kObjectErrors));

// For `["a", null]` fields 2 and 3 are absent but have defaults, so the number reported is 4,
// providers. `["a"]` gives 1: an optional field may be missing from an object, but in an array it
// has to be there, if only as null. With too many elements the number is the whole length, 7, and
// the place is the closing bracket.
const RecordErrorCase kArrayErrors[] = {
    // The index is the first missing field that has no default.
    {"[]", "invalid length 0, expected struct Settings with 6 elements at line 1 column 2"},
    {R"(["a"])", "invalid length 1, expected struct Settings with 6 elements at line 1 column 5"},
    {R"(["a", null])", "invalid length 4, expected struct Settings with 6 elements at line 1 column 11"},
    {R"(["a", null, "dark", 240])", "invalid length 4, expected struct Settings with 6 elements at line 1 column 24"},
    {R"(["a", null, "dark", 240, {}, false, 1])",
     "invalid length 7, expected fewer elements in array at line 1 column 38"},
    // Elements are read before the length is judged.
    {R"(["a", null, 5, 240, {}, false, 1])", "invalid type: integer `5`, expected a string at line 1 column 13"},
};
INSTANTIATE_TEST_SUITE_P(Array, RecordError, ::testing::ValuesIn(kArrayErrors));

// Position decides the field, so only defaults at the end can be dropped. Here that is onboarded,
// field 5; leaving out theme would shift the later values onto the wrong fields.
TEST(RecordArray, TrailingDefaultsMayBeLeftOut) {
  auto p = read_prefs_text(R"(["a", "/w", "dark", 10, {"p": "q"}])");
  ASSERT_TRUE(p.has_value()) << p.error().to_string();
  EXPECT_EQ(p->active, "a");
  EXPECT_EQ(p->dir, "/w");
  EXPECT_EQ(p->width, 10u);
  EXPECT_FALSE(p->onboarded);
  EXPECT_EQ(p->visited, (std::vector<size_t>{0, 1, 2, 3, 4}));

  auto full = read_prefs_text(R"(["a", null, "dark", 10, {}, true])");
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->onboarded);
}

// The same text is accepted in the test above. With the array form refused, it counts as a value
// of the wrong kind and is reported at its opening bracket.
TEST(RecordArray, RefusedWhenNotAccepted) {
  EXPECT_EQ(error_of(R"(["a", null, "dark", 10, {}, true])", UnknownFields::Ignore, ArrayForm::Refuse),
            "invalid type: sequence, expected struct Settings at line 1 column 1");
}

// Keys match by exact case, so `Theme` is unknown. The text lacks providers as well, but unknown
// keys are refused while the members are walked, before absent fields are looked for.
TEST(RecordUnknown, DeniedKeysNameTheFields) {
  EXPECT_EQ(error_of(R"({"active_provider": "a", "Theme": "x"})", UnknownFields::Deny),
            "unknown field `Theme`, expected one of `active_provider`, `wiki_dir`, `theme`, `panel_width`, "
            "`providers`, `onboarded` at line 1 column 32");

  // Takes a span so that an empty field list can be passed too. The key "x" is in none of the
  // lists, so the callback is not called and its result does not matter.
  auto with_fields = [](std::span<const Field> fields) {
    auto v = parse(R"({"x": 1})");
    auto r = read_record(*v, "struct T", fields, UnknownFields::Deny, ArrayForm::Refuse,
                         [](size_t, const Value&) -> std::expected<void, Error> { return {}; });
    return r ? std::string("no error") : r.error().message;
  };
  constexpr Field two[] = {{"a"}, {"b"}};
  constexpr Field one[] = {{"a", Presence::Optional}};
  EXPECT_EQ(with_fields(two), "unknown field `x`, expected `a` or `b`");
  EXPECT_EQ(with_fields(one), "unknown field `x`, expected `a`");
  EXPECT_EQ(with_fields({}), "unknown field `x`, there are no fields");
}

// The Values are built in code and go straight to read_prefs, since parse would record places. The
// same refusals then come out without the "at line" part.
TEST(RecordBuiltValues, RefusalsHaveNoPlace) {
  Value v = Value::object();
  v.set("active_provider", Value("a"));
  auto p = read_prefs(v);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().to_string(), "missing field `providers`");

  Value dup = Value::object();
  dup.set("theme", Value("a"));
  // set appends without checking the key, which is how a duplicate can be built for read_record to
  // refuse.
  dup.set("theme", Value("b"));
  EXPECT_EQ(read_prefs(dup).error().to_string(), "duplicate field `theme`");
}

}  // namespace
}  // namespace strict_json
