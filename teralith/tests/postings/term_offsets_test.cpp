/*
 * Collects the terms of an indexing context and checks that sorting puts them by field number
 * first and by unsigned term bytes second. The keys go in with field 1 ahead of field 0 and the
 * terms unordered, so insertion order alone cannot pass. The expected list is built apart, by
 * comparing whole strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "postings/recorder.hpp"
#include "postings/term_offsets.hpp"

namespace teralith {
namespace {

// The field goes first as four big-endian bytes, then the term unchanged: field 1 with "ab" gives
// 00 00 00 01 61 62.
std::vector<uint8_t> key_of(uint32_t field, const std::string& term) {
  std::vector<uint8_t> key{static_cast<uint8_t>(field >> 24), static_cast<uint8_t>(field >> 16),
                           static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field)};
  key.insert(key.end(), term.begin(), term.end());
  return key;
}

// Terms around the four bytes that sorting compares first: equal first bytes with
// shorter terms, zero bytes, bytes above 0x7f, and terms that differ only after them.
TEST(TermOffsets, SortedByFieldThenTermBytes) {
  // Terms that end in zero bytes are given with their length, because a plain literal would stop
  // at the first zero.
  const std::vector<std::string> terms = {
      "",     "a",    std::string("a\0", 2), std::string("a\0\0\0", 4), std::string("a\0\0\0\0", 5),
      "ab",   "abcd", std::string("abcd\0", 5), "abcde", "abce", "abc\xff", "abd", "\xff", "\x80",
      "\x7f\xff", "zzzz", "zzzzz", "zzzz\x01", "\xff\xff\xff\xff\xff", "\xff\xff\xff\xff"};
  IndexingContext ctx;
  for (uint32_t field : {1u, 0u}) {
    for (const std::string& term : terms) ctx.term_index.find_or_insert(key_of(field, term), DocIdRecorder{});
  }
  auto entries = collect_term_offsets(ctx, {false, false}, {});
  ASSERT_TRUE(entries.has_value());
  sort_term_entries(*entries);

  std::vector<std::string> sorted = terms;
  // The cast matters where char is signed: 0xff would then compare as -1 and sort before "a".
  std::ranges::sort(sorted, [](const std::string& a, const std::string& b) {
    return std::ranges::lexicographical_compare(a, b, [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  std::vector<std::pair<uint32_t, std::string>> expected;
  for (uint32_t field : {0u, 1u}) {
    for (const std::string& term : sorted) expected.emplace_back(field, term);
  }
  std::vector<std::pair<uint32_t, std::string>> got;
  for (const TermEntry& e : *entries) got.emplace_back(e.field.field_id(), std::string(e.term.begin(), e.term.end()));
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace teralith
