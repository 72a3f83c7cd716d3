/*
 * Checks which query tree or which error QueryParser makes of a query text. Trees are compared as
 * text: small helpers build the string that a query's debug() should print, and parsed() returns
 * the string it does print, or the error message. Errors are compared as whole QueryParseError
 * values, so both the kind and its details must agree. Each test takes new parsers over one
 * schema, with title and body as default fields, so a setting changed on one parser does not reach
 * another. Field numbers follow the order in which the schema adds its fields.
 */
#include "teralith/query/query_parser.hpp"

#include <gtest/gtest.h>

#include "schema/rfc3339.hpp"
#include "teralith/query/query.hpp"
#include "teralith/schema/facet.hpp"

namespace teralith {

// GoogleTest finds PrintTo through the namespace of the argument's type, so it has to stand in
// teralith and not in parser_test. With it, a failed comparison shows the kind and the message.
inline void PrintTo(const QueryParseError& e, std::ostream* os) { *os << "{" << static_cast<int>(e.kind()) << " " << e.message() << "}"; }

namespace parser_test {

using Kind = QueryParseError::Kind;

// The numbers must match the order of the add calls in parser_schema. A field inserted in the
// middle shifts all later ones, and some expected strings also spell out Field(0) for the title.
const Field kTitle(0), kBody(1), kU(2), kI(3), kF(4), kB(5), kD(6), kFacet(7), kBytes(8), kIp(9), kJson(10),
    kStored(11), kTag(12);

Schema parser_schema() {
  SchemaBuilder b;
  b.add_text_field("title", TextOptions().set_indexing_options(
                                TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqsAndPositions)));
  // Frequencies without positions: single words can be searched here, but a phrase cannot. That
  // gives the NoPositions error and lets a phrase over the default fields fall back to the title
  // alone.
  b.add_text_field("body", TextOptions().set_indexing_options(
                               TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqs)));
  NumericOptions indexed;
  indexed.indexed = true;
  b.add_field(FieldEntry("u", FieldType::u64(indexed)));
  b.add_field(FieldEntry("i", FieldType::i64(indexed)));
  b.add_field(FieldEntry("f", FieldType::f64(indexed)));
  b.add_field(FieldEntry("b", FieldType::boolean(indexed)));
  DateOptions date;
  date.indexed = true;
  b.add_field(FieldEntry("d", FieldType::date(date)));
  b.add_field(FieldEntry("facet", FieldType::facet(FacetOptions())));
  BytesOptions bytes;
  bytes.indexed = true;
  b.add_field(FieldEntry("bytes", FieldType::bytes(bytes)));
  IpAddrOptions ip;
  ip.indexed = true;
  b.add_field(FieldEntry("ip", FieldType::ip_addr(ip)));
  JsonObjectOptions json;
  json.indexing = TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqsAndPositions);
  b.add_field(FieldEntry("json", FieldType::json_object(json)));
  // Stored but not indexed, so that a search on it must end in NotIndexed.
  b.add_text_field("stored", TextOptions() | STORED);
  // The schema accepts a tokenizer name that the manager does not know; the error appears only
  // when a query on this field is parsed.
  b.add_text_field("tag", TextOptions().set_indexing_options(TextFieldIndexing().set_tokenizer("missing")));
  return std::move(b).build();
}

QueryParser parser() { return QueryParser(parser_schema(), {kTitle, kBody}, TokenizerManager::default_manager()); }

std::string t(const Term& term) { return *term.debug(); }
std::string text(Field f, const char* s) { return t(Term::from_field_text(f, s)); }
std::string tq(const std::string& term) { return "TermQuery(" + term + ")"; }
// The clause order is part of the string, so callers must list the clauses as the parser emits
// them. In the cases below the minimum is 1 when all clauses are Should and 0 when there is a
// Must.
std::string boolean(std::vector<std::pair<const char*, std::string>> clauses, int minimum) {
  std::string out = "BooleanQuery { subqueries: [";
  for (size_t i = 0; i < clauses.size(); ++i) {
    out += (i > 0 ? ", (" : "(") + std::string(clauses[i].first) + ", " + clauses[i].second + ")";
  }
  return out + "], minimum_number_should_match: " + std::to_string(minimum) + " }";
}
// Offsets are the indexes of the words, 0, 1, 2 and so on, so this describes phrases without gaps
// only.
std::string phrase(Field f, std::vector<const char*> words, uint32_t slop) {
  std::string out = "PhraseQuery { field: " + f.debug() + ", phrase_terms: [";
  for (size_t i = 0; i < words.size(); ++i) {
    out += (i > 0 ? ", (" : "(") + std::to_string(i) + ", " + text(f, words[i]) + ")";
  }
  return out + "], slop: " + std::to_string(slop) + " }";
}

// A failed parse becomes a string as well, so a case that wrongly fails shows its message next to
// the wanted query.
std::string parsed(const QueryParser& p, std::string_view query) {
  auto q = p.parse_query(query);
  if (!q) return "error " + q.error().message();
  return (*q)->debug();
}

TEST(QueryParserTest, FormsGiveTheirQueries) {
  const QueryParser p = parser();
  // Built from the whole second, while the query text says 10:00:00.75: the two terms agree only
  // if the fraction is dropped for searching.
  const auto date = *parse_rfc3339_utc("2024-01-01T10:00:00Z");
  // A JSON path has no declared type, so 5 may be a number or a word. The parser is expected to
  // search for both, the integer first, joined as two Should clauses.
  Term json_int = Term::from_field_json_path(kJson, "a", false);
  json_int.append_type_and_fast_value(TermType::I64, common::i64_to_u64(5));
  Term json_text = Term::from_field_json_path(kJson, "a", false);
  json_text.append_type_and_str("5");
  // Some forms shrink: one quoted word becomes a term query and loses its slop, a boost of 1.0
  // adds no wrapper, and text without any token gives EmptyQuery. The IN list comes out sorted and
  // without its duplicate. The IPv4 case is compared with the parse of its IPv6-mapped form, which
  // must give the same query.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "EmptyQuery"},
      {"   ", "EmptyQuery"},
      {"*", "AllQuery"},
      {"title:Apple", tq(text(kTitle, "apple"))},
      {"Apple", boolean({{"Should", tq(text(kTitle, "apple"))}, {"Should", tq(text(kBody, "apple"))}}, 1)},
      {"apple pie", boolean({{"Should", tq(text(kTitle, "apple"))},
                             {"Should", tq(text(kBody, "apple"))},
                             {"Should", tq(text(kTitle, "pie"))},
                             {"Should", tq(text(kBody, "pie"))}},
                            1)},
      {"+title:a -title:b", boolean({{"Must", tq(text(kTitle, "a"))}, {"MustNot", tq(text(kTitle, "b"))}}, 0)},
      {"title:\"big data\"", phrase(kTitle, {"big", "data"}, 0)},
      {"title:'big data'~2", phrase(kTitle, {"big", "data"}, 2)},
      {"title:\"big\"~2", tq(text(kTitle, "big"))},
      // The body field has no positions: the phrase is kept on the title alone.
      {"\"big data\"", phrase(kTitle, {"big", "data"}, 0)},
      {"title:\"big data\"*", "PhrasePrefixQuery { field: Field(0), phrase_terms: [(0, " + text(kTitle, "big") +
                                  ")], prefix: (1, " + text(kTitle, "data") + "), max_expansions: 50 }"},
      {"title:!!!", "EmptyQuery"},
      {"u:+5", tq(t(Term::from_field_u64(kU, 5)))},
      {"i:-5", tq(t(Term::from_field_i64(kI, -5)))},
      {"f:2.5", tq(t(Term::from_field_f64(kF, 2.5)))},
      {"b:true", tq(t(Term::from_field_bool(kB, true)))},
      {"d:\"2024-01-01T10:00:00.75Z\"", tq(t(Term::from_field_date_for_search(kD, date)))},
      {"ip:1.2.3.4", parsed(p, "ip:\"::ffff:1.2.3.4\"")},
      {"bytes:aGVsbG8=", tq(t(Term::from_field_bytes(kBytes, std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'})))},
      {"facet:/a/b", tq(t(Term::from_facet(kFacet, *Facet::from_text("/a/b"))))},
      {"json.a:5", boolean({{"Should", tq(t(json_int))}, {"Should", tq(t(json_text))}}, 1)},
      {"title:a^2", "Boost(query=" + tq(text(kTitle, "a")) + ", boost=2)"},
      {"title:a^1.0", tq(text(kTitle, "a"))},
      {"title:[a TO c}", "RangeQuery { bounds: BoundsRange { lower_bound: Included(" + text(kTitle, "a") +
                             "), upper_bound: Excluded(" + text(kTitle, "c") + ") } }"},
      {"u:>=10", "RangeQuery { bounds: BoundsRange { lower_bound: Included(" + t(Term::from_field_u64(kU, 10)) +
                     "), upper_bound: Unbounded } }"},
      {"title:[* TO *]", "EmptyQuery"},
      {"title:IN [b a b]", "TermSetQuery { terms_map: {Field(0): [" + text(kTitle, "a") + ", " + text(kTitle, "b") +
                               "]} }"},
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(parsed(p, query), want) << query;
}

struct ErrorCase {
  std::string query;
  QueryParseError error;
};

TEST(QueryParserTest, ErrorsAreTheFirstOneCollected) {
  const QueryParser p = parser();
  const std::string multi_token_terms = "[" + text(kTitle, "a") + ", " + text(kTitle, "b") + "]";
  // The strings with a NUL pass their length, as a plain literal would end at the NUL: json.a, the
  // NUL and b make 8 bytes, and :5 brings them to 10. In the last case title:a is valid, yet the
  // bad number in the other clause fails the whole query.
  const std::vector<ErrorCase> cases = {
      {"a(", QueryParseError(Kind::Syntax, "a(")},
      {"(a", QueryParseError(Kind::Syntax, "(a")},
      {"-title:a", QueryParseError(Kind::AllNegative)},
      {"NOT title:a", QueryParseError(Kind::AllNegative)},
      {"-a -b", QueryParseError(Kind::AllNegative)},
      {"!!! ???", QueryParseError(Kind::AllNegative)},
      {"title:\"big\"*", QueryParseError(Kind::PrefixNeedsTwoTerms, "big", "default")},
      {"body:\"big data\"", QueryParseError(Kind::NoPositions, "body")},
      {"u:-5", QueryParseError(Kind::NotAnInteger, "invalid digit")},
      {"u:99999999999999999999", QueryParseError(Kind::NotAnInteger, "too large")},
      {"i:-99999999999999999999", QueryParseError(Kind::NotAnInteger, "too small")},
      {"f:x", QueryParseError(Kind::NotAFloat, "invalid float literal")},
      {"b:yes", QueryParseError(Kind::NotABool)},
      {"d:\"2024-13-01T00:00:00Z\"", QueryParseError(Kind::NotADate, "invalid RFC 3339 date-time")},
      {"ip:1.2.3", QueryParseError(Kind::NotAnIpAddress, "invalid IP address syntax")},
      {"unknown:a", QueryParseError(Kind::UnknownField, "unknown")},
      {"title.x:a", QueryParseError(Kind::UnknownField, "title.x")},
      // A NUL byte cannot stand in a JSON path: refused, not a stopped program.
      {std::string("json.a\0b:5", 10), QueryParseError(Kind::UnknownField, std::string("json.a\0b", 8))},
      {std::string("json.a\0b:[1 TO 5]", 17), QueryParseError(Kind::UnknownField, std::string("json.a\0b", 8))},
      {"stored:a", QueryParseError(Kind::NotIndexed, "stored")},
      {"tag:a", QueryParseError(Kind::MissingTokenizer, "missing", "tag")},
      {"[a TO b]", QueryParseError(Kind::Unsupported, "Range query need to target a specific field.")},
      {"title:*", QueryParseError(Kind::Unsupported, "Range query need to target a specific field.")},
      {"title:[a-b TO c]", QueryParseError(Kind::Unsupported, "Range query boundary cannot have multiple tokens: \"a-b\" [" +
                                                                  multi_token_terms + "].")},
      {"title:/ab+c/", QueryParseError(Kind::Unsupported, "Regex queries are not allowed.")},
      // Range errors are never forgiven, even when the leaf is built.
      {"u:[x TO 5]", QueryParseError(Kind::NotAnInteger, "invalid digit")},
      {"title:a u:x", QueryParseError(Kind::NotAnInteger, "invalid digit")},
  };
  for (const auto& c : cases) {
    auto q = p.parse_query(c.query);
    // Stops the test if the parse succeeded, because the next line needs an error to read. The
    // streamed debug() runs only on that failure, when q does hold a query.
    ASSERT_FALSE(q) << c.query << " gave " << (*q)->debug();
    EXPECT_EQ(q.error(), c.error) << c.query << ": " << q.error().message();
  }
}

TEST(QueryParserTest, SettingsChangeTheQueries) {
  QueryParser p = parser();
  p.set_conjunction_by_default();
  EXPECT_EQ(parsed(p, "title:a title:b"), boolean({{"Must", tq(text(kTitle, "a"))}, {"Must", tq(text(kTitle, "b"))}}, 0));

  QueryParser boosted = parser();
  boosted.set_field_boost(kTitle, 2.0f);
  // Only the title clause is wrapped; the body clause of the same word keeps its plain form.
  EXPECT_EQ(parsed(boosted, "a"), boolean({{"Should", "Boost(query=" + tq(text(kTitle, "a")) + ", boost=2)"},
                                           {"Should", tq(text(kBody, "a"))}},
                                          1));

  QueryParser fuzzy = parser();
  fuzzy.set_field_fuzzy(kTitle, true, 1, true);
  EXPECT_EQ(parsed(fuzzy, "title:a"), "FuzzyTermQuery { term: " + text(kTitle, "a") +
                                           ", distance: 1, transposition_cost_one: true, prefix: true }");

  QueryParser regex = parser();
  // The same text is refused with the default settings, as the error test shows.
  regex.set_regexes_allowed(true);
  EXPECT_EQ(parsed(regex, "title:/ab+c/"), "RegexQuery { regex: Regex(\"ab+c\"), field: Field(0) }");
  // A regex is not spread over the default fields as a plain word is: without a field name it is
  // an error, even though this parser has two defaults.
  const std::vector<ErrorCase> regex_errors = {
      {"/ab/", QueryParseError(Kind::Unsupported, "Regex query need to target a specific field.")},
      {"u:/ab/", QueryParseError(Kind::Unsupported, "Regex query only supported on text fields")},
      {"json.a:/ab/", QueryParseError(Kind::Unsupported, "Regex query does not support json paths.")},
  };
  for (const auto& c : regex_errors) EXPECT_EQ(regex.parse_query(c.query).error(), c.error) << c.query;
  auto invalid = regex.parse_query("title:/a(/");
  ASSERT_FALSE(invalid);
  // Only the start is fixed; what follows the colon is left open.
  EXPECT_TRUE(invalid.error().text().starts_with("Invalid regex: ")) << invalid.error().text();

  // With no default fields, a bare word has nowhere to be searched, and that must be an error
  // rather than an empty query.
  const QueryParser no_defaults(parser_schema(), {}, TokenizerManager::default_manager());
  EXPECT_EQ(no_defaults.parse_query("a").error(), QueryParseError(Kind::NoDefaultFields));
}

TEST(QueryParserTest, OversizedQueriesAreRefusedWithAClearError) {
  const QueryParser p = parser();
  // Only 1001 characters long, so it is the 500 nested brackets that must be refused.
  const std::string deep = std::string(500, '(') + "a" + std::string(500, ')');
  auto nested = p.parse_query(deep);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().kind(), Kind::Unsupported);
  // Five characters are added per round, which ends at exactly 70,000 characters or 14,000 words.
  std::string long_query;
  while (long_query.size() < 70'000) long_query += "word ";
  auto too_long = p.parse_query(long_query);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind(), Kind::Unsupported);
  // Many words within the limits still give one query.
  std::string many;
  // About 11,000 characters. Each word is searched in both default fields, so the 2000 words make
  // 4000 clauses.
  for (int i = 0; i < 2000; ++i) many += "w" + std::to_string(i) + " ";
  EXPECT_TRUE(p.parse_query(many));
}

}  // namespace parser_test
}  // namespace teralith
