/*
 * Checks the byte form of index terms and the texts derived from it. Values go in through the Term
 * factories, and the serialized bytes are compared with a type code followed by value bytes, or
 * with the bytes of a neighbouring value to show that byte order matches numeric order. Later
 * tests take the bytes apart again through the accessors, the schema path lookup and the debug
 * text, including hand-made bytes that cannot be decoded. The last test covers address texts,
 * which the debug output also contains.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "teralith/schema/schema.hpp"
#include "teralith/schema/term.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;
using common::DateTime;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
// A type code followed by value bytes.
Bytes cat(char code, Bytes value) {
  value.insert(value.begin(), static_cast<uint8_t>(code));
  return value;
}

// The field number is not part of these bytes: the typed cases use field 1, yet their expected
// values start directly with the type code.
TEST(Term, EncodesEveryTypeAsTheTableSays) {
  const Field f(1);
  Ipv6Addr loopback;
  loopback.octets[15] = 1;
  struct Case {
    Term term;
    Bytes expected;
  };
  // Signed integers and dates flip the sign bit and are written high byte first, so -1 (all ones)
  // becomes 7F FF .. FF and 0 becomes 80 00 .. 00. Floats flip only the sign bit when positive and
  // all bits when negative: 1.0 is 3F F0 .. and gives BF F0 .., while -1.0 is BF F0 .. and gives
  // 40 0F FF ... In a JSON path the dot becomes byte 1, and a 0 byte ends the path.
  const std::vector<Case> cases = {
      {Term::from_field_text(f, "hi"), bytes_of("shi")},
      {Term::from_field_text(f, ""), bytes_of("s")},
      {Term::from_field_u64(f, 0x0102030405060708), cat('u', {1, 2, 3, 4, 5, 6, 7, 8})},
      {Term::from_field_i64(f, -1), cat('i', {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {Term::from_field_i64(f, 0), cat('i', {0x80, 0, 0, 0, 0, 0, 0, 0})},
      {Term::from_field_i64(f, std::numeric_limits<int64_t>::min()), cat('i', {0, 0, 0, 0, 0, 0, 0, 0})},
      {Term::from_field_f64(f, 0.0), cat('f', {0x80, 0, 0, 0, 0, 0, 0, 0})},
      {Term::from_field_f64(f, -0.0), cat('f', {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {Term::from_field_f64(f, 1.0), cat('f', {0xBF, 0xF0, 0, 0, 0, 0, 0, 0})},
      {Term::from_field_f64(f, -1.0), cat('f', {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {Term::from_field_bool(f, true), cat('o', {0, 0, 0, 0, 0, 0, 0, 1})},
      {Term::from_field_bool(f, false), cat('o', {0, 0, 0, 0, 0, 0, 0, 0})},
      {Term::from_field_date(f, DateTime::from_timestamp_nanos(-1)), cat('d', {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {Term::from_field_date(f, DateTime::from_timestamp_nanos(1)), cat('d', {0x80, 0, 0, 0, 0, 0, 0, 1})},
      {Term::from_facet(f, *Facet::from_text("/a/b")), cat('h', {'a', 0, 'b'})},
      {Term::from_facet(f, Facet::root()), bytes_of("h")},
      {Term::from_field_bytes(f, Bytes{0, 255}), cat('b', {0, 255})},
      {Term::from_field_ip_addr(f, loopback), cat('p', {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
      {Term::from_field_json_path(f, "a.b", false), cat('j', {'a', 1, 'b', 0})},
      {Term::from_field_json_path(f, "", false), cat('j', {0})},
      {Term::with_capacity(16), Bytes{0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.term.serialized_term(), c.expected) << *c.term.debug();
    // A fresh term holds the single byte 0 in place of a type code and reports field 0, so it is
    // left out here and checked after the loop.
    if (c.expected[0] != 0) {
      EXPECT_EQ(c.term.field(), f);
    }
  }
  EXPECT_EQ(Term::from_field_ip_addr(f, loopback).serialized_term().size(), 17u);
  EXPECT_EQ(Term::with_capacity(16).field(), Field(0));
}

TEST(Term, ByteOrderFollowsNumericOrder) {
  const Field f(0);
  // The comparison below is strict for each neighbouring pair. -0.0 and 0.0 are equal as doubles,
  // but their terms must still differ, with -0.0 first.
  const std::vector<double> floats = {-std::numeric_limits<double>::infinity(), -1e300, -1.5, -1.0, -1e-300, -0.0,
                                      0.0, 1e-300, 1.0, 1.5, 1e300, std::numeric_limits<double>::infinity()};
  for (size_t i = 1; i < floats.size(); ++i) {
    EXPECT_LT(Term::from_field_f64(f, floats[i - 1]).serialized_term(), Term::from_field_f64(f, floats[i]).serialized_term())
        << floats[i - 1] << " < " << floats[i];
  }
  const std::vector<int64_t> ints = {std::numeric_limits<int64_t>::min(), -256, -1, 0, 1, 255, std::numeric_limits<int64_t>::max()};
  for (size_t i = 1; i < ints.size(); ++i) {
    EXPECT_LT(Term::from_field_i64(f, ints[i - 1]).serialized_term(), Term::from_field_i64(f, ints[i]).serialized_term());
    EXPECT_LT(Term::from_field_date(f, DateTime::from_timestamp_nanos(ints[i - 1])).serialized_term(),
              Term::from_field_date(f, DateTime::from_timestamp_nanos(ints[i])).serialized_term());
  }
  // Crosses a byte boundary: high byte first, 00 FF sorts before 01 00, whereas low byte first
  // would put 256 (00 01) before 255 (FF 00).
  EXPECT_LT(Term::from_field_u64(f, 255).serialized_term(), Term::from_field_u64(f, 256).serialized_term());
}

TEST(Term, SearchDatesAreCutToWholeSecondsTowardZero) {
  const Field f(0);
  const auto nanos = [](const Term& t) { return t.serialized_term(); };
  // -1.5 s becomes -1 s, where rounding down would give -2 s. Below, 2.999999999 s becomes 2 s.
  EXPECT_EQ(nanos(Term::from_field_date_for_search(f, DateTime::from_timestamp_nanos(-1'500'000'000))),
            nanos(Term::from_field_date(f, DateTime::from_timestamp_nanos(-1'000'000'000))));
  EXPECT_EQ(nanos(Term::from_field_date_for_search(f, DateTime::from_timestamp_nanos(2'999'999'999))),
            nanos(Term::from_field_date(f, DateTime::from_timestamp_nanos(2'000'000'000))));
  // The plain date term keeps the fraction, so a search term matches only dates that were cut the
  // same way before indexing.
  EXPECT_NE(nanos(Term::from_field_date(f, DateTime::from_timestamp_nanos(-1'500'000'000))),
            nanos(Term::from_field_date(f, DateTime::from_timestamp_nanos(-1'000'000'000))));
}

TEST(Term, Accessors) {
  const Field f(2);
  EXPECT_EQ(Term::from_field_u64(f, 7).typ(), TermType::U64);
  EXPECT_EQ(Term::from_field_u64(f, 7).leaf_value_bytes(), (Bytes{0, 0, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(Term::from_field_u64(f, 7).json_value_type(), std::nullopt);
  EXPECT_EQ(Term::from_field_u64(f, 7).get_json_path(), std::nullopt);

  Term json = Term::from_field_json_path(f, "a.b", false);
  EXPECT_EQ(json.typ(), TermType::Json);
  // The literal is split because "b" is a hex digit: written as one piece, the escape would read
  // on and yield the single byte 0x1B.
  EXPECT_EQ(json.get_json_path(), std::string("a\x01" "b"));
  EXPECT_EQ(json.json_value_type(), std::nullopt);
  EXPECT_EQ(json.leaf_value_bytes(), Bytes{});
  json.append_type_and_str("xy");
  EXPECT_EQ(json.json_value_type(), TermType::Str);
  EXPECT_EQ(json.leaf_value_bytes(), bytes_of("xy"));
  // Seven bytes: three for the path, one for the 0 that ends it, one for the inner type code and
  // two for "xy". The leading JSON code is not counted.
  EXPECT_EQ(json.serialized_value_bytes().size(), 7u);

  SchemaBuilder builder;
  builder.add_text_field("title", TextOptions());
  builder.add_text_field("unused", TextOptions());
  // Fields are numbered in the order they are added, so "attrs" gets id 2 and matches the field of
  // the term above.
  builder.add_field(FieldEntry("attrs", FieldType::json_object(JsonObjectOptions())));
  const Schema schema = std::move(builder).build();
  EXPECT_EQ(json.get_full_path(schema), "attrs.a\x01" "b");
  EXPECT_EQ(Term::from_field_text(Field(0), "x").get_full_path(schema), "title");
}

TEST(TermDeathTest, AnInvalidTypeCodeIsAProgrammingError) {
  // A term without a value has code byte 0, which is no type, so typ() ends the process. The death
  // test runs the call in a child process and matches its error output.
  EXPECT_DEATH(Term::with_capacity(0).typ(), "The term has an invalid type code");
}

TEST(Term, DebugTextShowsWhatCanBeDecoded) {
  Ipv6Addr mapped;
  // Octets 10 and 11 set to FF mark an IPv4-mapped address, whose last four octets print in dotted
  // form: ::ffff:192.0.0.1.
  mapped.octets[10] = 0xff, mapped.octets[11] = 0xff, mapped.octets[12] = 192, mapped.octets[15] = 1;
  Term json_text = Term::from_field_json_path(Field(5), "attrs.color", false);
  json_text.append_type_and_str("red");
  Term json_empty = Term::from_field_json_path(Field(5), "x", false);
  struct Case {
    Term term;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Term::from_field_text(Field(3), "hello"), "Term(field=3, type=Str, \"hello\")"},
      {Term::from_field_text(Field(3), "a\"b\n"), "Term(field=3, type=Str, \"a\\\"b\\n\")"},
      {Term::from_field_u64(Field(0), 42), "Term(field=0, type=U64, 42)"},
      {Term::from_field_i64(Field(0), -42), "Term(field=0, type=I64, -42)"},
      {Term::from_field_f64(Field(0), 1.0), "Term(field=0, type=F64, 1.0)"},
      {Term::from_field_f64(Field(0), -0.5), "Term(field=0, type=F64, -0.5)"},
      {Term::from_field_bool(Field(0), true), "Term(field=0, type=Bool, true)"},
      {Term::from_field_date(Field(0), DateTime::from_timestamp_nanos(1'500'000'000)),
       "Term(field=0, type=Date, 1970-01-01T00:00:01.5Z)"},
      {Term::from_facet(Field(1), *Facet::from_text("/a\\/b/c")), "Term(field=1, type=Facet, Facet(/a\\/b/c))"},
      {Term::from_field_bytes(Field(1), Bytes{1, 2, 255}), "Term(field=1, type=Bytes, [1, 2, 255])"},
      {Term::from_field_bytes(Field(1), Bytes{}), "Term(field=1, type=Bytes, [])"},
      {Term::from_field_ip_addr(Field(1), Ipv6Addr{}), "Term(field=1, type=IpAddr, ::)"},
      {Term::from_field_ip_addr(Field(1), mapped), "Term(field=1, type=IpAddr, ::ffff:192.0.0.1)"},
      {json_text, "Term(field=5, type=Json, path=attrs.color, type=Str, \"red\")"},
      {json_empty, "Term(field=5, type=Json, path=x, )"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.term.debug(), c.expected);

  // Value parts of the wrong length cannot be decoded and are left out.
  EXPECT_EQ(Term::from_serialized(Field(0), Bytes{'u', 1, 2, 3, 4, 5, 6, 7}).debug(), "Term(field=0, type=U64, )");
  EXPECT_EQ(Term::from_serialized(Field(0), Bytes{'p', 1, 2}).debug(), "Term(field=0, type=IpAddr, )");
  // The byte FF cannot occur in UTF-8, so the string is dropped but the type is still named. With
  // the unknown code below, the type part goes as well.
  EXPECT_EQ(Term::from_serialized(Field(0), Bytes{'s', 0xFF}).debug(), "Term(field=0, type=Str, )");
  EXPECT_EQ(Term::from_serialized(Field(0), Bytes{'x'}).debug(), "Term(field=0, )");
  // A JSON path that is not UTF-8 cannot be shown at all.
  EXPECT_EQ(Term::from_serialized(Field(0), Bytes{'j', 0xFF, 0, 's'}).debug(), std::nullopt);
}

TEST(Ipv6Addr, TextFormCompressesTheLongestZeroRun) {
  const auto addr = [](std::array<uint16_t, 8> groups) {
    Ipv6Addr a;
    // Octets are stored high byte first: group 0x2001 becomes 0x20, then 0x01.
    for (size_t i = 0; i < 8; ++i) a.octets[2 * i] = static_cast<uint8_t>(groups[i] >> 8), a.octets[2 * i + 1] = static_cast<uint8_t>(groups[i]);
    return a.to_string();
  };
  EXPECT_EQ(addr({0, 0, 0, 0, 0, 0, 0, 1}), "::1");
  // Two zero runs of equal length: the first is compressed and the second written out. In the next
  // case the later run wins because it is longer, three groups against one.
  EXPECT_EQ(addr({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1");
  EXPECT_EQ(addr({0x2001, 0xdb8, 0, 1, 0, 0, 0, 1}), "2001:db8:0:1::1");
  // A single zero group is written as 0 and not shortened to "::".
  EXPECT_EQ(addr({1, 0, 2, 3, 4, 5, 6, 7}), "1:0:2:3:4:5:6:7");
  EXPECT_EQ(addr({1, 0, 0, 0, 0, 0, 0, 0}), "1::");
  EXPECT_EQ(addr({0, 0, 0, 0, 0, 0, 0x102, 0x304}), "::102:304");
  // All sixteen octets differ, so a conversion that reversed the byte order would return 16 here
  // instead of 1.
  EXPECT_EQ(Ipv6Addr::from_u128(Ipv6Addr{.octets = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}.to_u128()).octets[0], 1);
}

}  // namespace
}  // namespace teralith
