/*
 * Checks the term dictionary, which maps sorted byte keys to ordinals and term infos. Sections are
 * built in memory by build_section and opened again by open_dict, then queried by exact key, by
 * ordinal, by range and by regex. The value of each key comes from info_for applied to its
 * insertion index, so all_keys can check streamed values without a table of expected infos. That
 * works only when keys are inserted in strictly increasing order, as the builder demands. The last
 * tests alter the finished bytes and expect open to refuse them, or damaged sections to be read
 * without a crash.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "teralith/termdict/term_dictionary.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_fst/regex.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The ranges of neighbouring ordinals touch, as they do in a real segment: ordinal 2 gives
// doc_freq 3, postings 20..30 and positions 6..9, and ordinal 3 starts at 30 and 9.
TermInfo info_for(uint64_t i) {
  return TermInfo{static_cast<uint32_t>(i + 1), {i * 10, i * 10 + 10}, {i * 3, i * 3 + 3}};
}

// Terms must come sorted bytewise and without duplicates, since insert_key refuses anything else.
// Each key is followed by its value, and finish must run before the bytes are complete.
Bytes build_section(const std::vector<std::string>& terms) {
  Bytes out;
  common::VecWriter writer(out);
  auto builder = TermDictionaryBuilder::create(writer);
  EXPECT_TRUE(builder);
  for (size_t i = 0; i < terms.size(); ++i) {
    EXPECT_TRUE(builder->insert_key(b(terms[i])));
    EXPECT_TRUE(builder->insert_value(info_for(i)));
  }
  EXPECT_TRUE(builder->finish());
  return out;
}

TermDictionary open_dict(const Bytes& section) {
  auto dict = TermDictionary::open(common::FileSlice(section));
  EXPECT_TRUE(dict) << dict.error().display();
  return std::move(*dict);
}

// Drains the stream and returns its keys in stream order. The expected value is computed from the
// ordinal that the stream reports, so the check also holds for ranges and searches that begin
// midway or skip terms.
std::vector<std::string> all_keys(TermStreamer s) {
  std::vector<std::string> out;
  while (s.advance().value()) {
    out.emplace_back(s.key().begin(), s.key().end());
    EXPECT_EQ(s.value(), info_for(s.term_ord()));
  }
  // An exhausted stream must stay exhausted when it is advanced again.
  EXPECT_FALSE(s.advance().value());
  return out;
}

TEST(TermDictionary, SectionEndsWithStoreSizeVersionAndType) {
  const Bytes section = build_section({"a", "b"});
  // The last 16 bytes are the store's length in 8 bytes, then the version and the dictionary type
  // in 4 bytes each, all little-endian.
  const auto tail = std::span(section).last(16);
  const uint64_t store_len = common::load_le<uint64_t>(tail);
  EXPECT_EQ(common::load_le<uint32_t>(tail.subspan(8)), 1u);
  EXPECT_EQ(common::load_le<uint32_t>(tail.subspan(12)), 1u);
  // The store is a 16-byte header, one 39-byte block head and the packed bits. The widths 2, 5 and
  // 3 hold doc_freq 2, postings end 20 and positions end 6; the 18 bits round up to 3 bytes.
  EXPECT_EQ(store_len, 16u + 39 + 3);  // one 10-bit entry and 8 closing bits
  // The FST comes first and opens on its own.
  EXPECT_TRUE(fst::Fst::open(Bytes(section.begin(), section.end() - 16 - static_cast<long>(store_len))));
}

TEST(TermDictionary, RandomTermsRoundTrip) {
  std::mt19937_64 rng(17);
  // The set drops duplicates and sorts, so a term's index in the vector is also its ordinal.
  std::set<std::string> set;
  while (set.size() < 3000) {
    std::string t(1 + rng() % 9, 'a');
    for (auto& c : t) c = static_cast<char>('a' + rng() % 26);
    set.insert(t);
  }
  const std::vector<std::string> terms(set.begin(), set.end());
  const TermDictionary dict = open_dict(build_section(terms));
  ASSERT_EQ(dict.num_terms(), terms.size());
  for (size_t i = 0; i < terms.size(); ++i) {
    ASSERT_EQ(dict.term_ord(b(terms[i])).value(), std::optional<uint64_t>(i));
    ASSERT_EQ(dict.get(terms[i]).value(), std::optional<TermInfo>(info_for(i)));
  }
  // Generated terms have at most 9 letters, so this key of 10 is certainly absent. A missing key
  // is a successful lookup holding nullopt, not an error.
  EXPECT_EQ(dict.get("zzzzzzzzzz").value(), std::nullopt);
  EXPECT_EQ(all_keys(dict.stream().value()), terms);
}

TEST(TermDictionary, EmptyDictionaryHasNoTerms) {
  const TermDictionary dict = TermDictionary::empty();
  EXPECT_EQ(dict.num_terms(), 0u);
  EXPECT_EQ(dict.term_ord({}).value(), std::nullopt);
  EXPECT_EQ(dict.get("a").value(), std::nullopt);
  EXPECT_TRUE(all_keys(dict.stream().value()).empty());
  // Its bytes are an FST without keys, an empty store, the size and the version.
  EXPECT_EQ(dict.fst().as_bytes().len(), 35u);
}

// The empty key sorts before every other, so it must be inserted first. Its ordinal 0 must stay
// distinct from the nullopt that an empty dictionary gives for the same key.
TEST(TermDictionary, EmptyTermHasOrdinalZero) {
  const TermDictionary dict = open_dict(build_section({"", "a"}));
  EXPECT_EQ(dict.term_ord({}).value(), std::optional<uint64_t>(0));
  EXPECT_EQ(all_keys(dict.stream().value()), (std::vector<std::string>{"", "a"}));
}

TEST(TermDictionary, BoundsTable) {
  const TermDictionary dict = open_dict(build_section({"a", "b", "bz", "c", "d", "da"}));
  using Keys = std::vector<std::string>;
  EXPECT_EQ(all_keys(dict.range().ge(b("b")).lt(b("d")).into_stream().value()), (Keys{"b", "bz", "c"}));
  // "bz" is greater than "b" and so passes the exclusive lower bound, while "da" is greater than
  // "d" and falls outside the inclusive upper one.
  EXPECT_EQ(all_keys(dict.range().gt(b("b")).le(b("d")).into_stream().value()), (Keys{"bz", "c", "d"}));
  EXPECT_EQ(all_keys(dict.range().gt(b("b")).into_stream().value()), (Keys{"bz", "c", "d", "da"}));
  // A later bound of the same side replaces the earlier one.
  EXPECT_EQ(all_keys(dict.range().ge(b("a")).gt(b("c")).into_stream().value()), (Keys{"d", "da"}));
  // A prefix range.
  auto prefix = dict.range();
  // The bounds are set on the builder in place, so the returned value can be ignored here. The end
  // of prefix "d" is "e", which gives d <= key < e; without an end the range would stay open
  // above.
  prefix.ge(b("d"));
  if (auto end = prefix_end(b("d"))) prefix.lt(*end);
  EXPECT_EQ(all_keys(prefix.into_stream().value()), (Keys{"d", "da"}));
}

TEST(TermDictionary, SearchWithARegex) {
  const TermDictionary dict = open_dict(build_section({"apple", "apply", "banana", "grape", "maple"}));
  auto re = fst::Regex::with_size_limit(10'485'760, ".*pl.*");
  ASSERT_TRUE(re);
  EXPECT_EQ(all_keys(dict.search(std::make_shared<fst::Regex>(std::move(*re))).into_stream().value()),
            (std::vector<std::string>{"apple", "apply", "maple"}));
}

// The end is the smallest key above every key with the prefix. Trailing 0xFF bytes cannot be
// incremented and are dropped first, so 61 FF becomes 62. When nothing is left, as for FF FF or an
// empty prefix, there is no upper bound.
TEST(PrefixEnd, DropsTrailingMaximaAndIncrements) {
  EXPECT_EQ(prefix_end(b("ab")), std::optional<Bytes>(b("ac")));
  EXPECT_EQ(prefix_end(Bytes{0x61, 0xFF}), std::optional<Bytes>(Bytes{0x62}));
  EXPECT_EQ(prefix_end(Bytes{0xFF, 0xFF}), std::nullopt);
  EXPECT_EQ(prefix_end(Bytes{}), std::nullopt);
}

TEST(TermDictionaryBuilder, OrderViolationsComeBackAsIoErrors) {
  Bytes out;
  common::VecWriter writer(out);
  auto builder = TermDictionaryBuilder::create(writer);
  ASSERT_TRUE(builder->insert_key(b("c")));
  auto smaller = builder->insert_key(b("b"));
  ASSERT_FALSE(smaller);
  EXPECT_EQ(smaller.error().kind(), common::IoErrorKind::Other);
  EXPECT_EQ(smaller.error().display(),
            "Error inserting out-of-order key: b. (Previous key was c.) Keys must be\ninserted in lexicographic order.");
  // The refused "b" must not have become the previous key: otherwise "c" would count as increasing
  // and be accepted instead of reported as a duplicate.
  auto repeated = builder->insert_key(b("c"));
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().display(), "Error inserting duplicate key: c.");
}

// Overwrites four bytes in little-endian order in its own copy of the section. A from_end of 4
// hits the dictionary type and 8 the version; it must be at least 4 and no more than the section's
// size.
Bytes with_word_at_end(Bytes section, size_t from_end, uint32_t value) {
  for (int i = 0; i < 4; ++i) section[section.size() - from_end + i] = static_cast<uint8_t>(value >> (8 * i));
  return section;
}

TEST(TermDictionaryOpen, RefusesOtherTypesVersionsAndDamagedFsts) {
  const Bytes good = build_section({"a", "b"});
  struct Case {
    Bytes bytes;
    common::IoErrorKind kind;
    std::string text;
  };
  // The last two cases are too short: 3 bytes cannot hold the type, and 12 bytes hold a valid type
  // and version but only 4 of the 8 bytes of the store's length.
  const std::vector<Case> cases = {
      {with_word_at_end(good, 4, 2), common::IoErrorKind::Other,
       "Unsupported dictionary type, compiled teralith with Fst, but got SSTable"},
      {with_word_at_end(good, 4, 7), common::IoErrorKind::Other, "Unsupported dictionary type, found 7"},
      {with_word_at_end(good, 4, 0), common::IoErrorKind::Other, "Unsupported dictionary type, found 0"},
      {with_word_at_end(good, 8, 2), common::IoErrorKind::Other, "Unsupported fst version, expected 1, found 2"},
      {Bytes{1, 0, 0}, common::IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {Bytes{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, common::IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    auto r = TermDictionary::open(common::FileSlice(c.bytes));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), c.kind) << c.text;
    EXPECT_EQ(r.error().display(), c.text);
  }
  // The tail stays valid here, so the failure comes from opening the FST at the front of the
  // section and has the kind InvalidData instead of Other.
  Bytes bad_fst = good;
  bad_fst[0] = 9;  // FST version 9
  auto r = TermDictionary::open(common::FileSlice(bad_fst));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidData);
  EXPECT_TRUE(r.error().display().starts_with("Fst data is corrupted: Fst(Error opening FST: expected API version 2, got API version 9."));
}

TEST(TermDictionaryOpen, ByteDamageNeverEscapesTheSection) {
  std::vector<std::string> terms;
  // Starting at 1000 keeps every number at four digits, so counting order is also the
  // lexicographic order the builder needs.
  for (int i = 0; i < 400; ++i) terms.push_back("term" + std::to_string(1000 + i));
  const Bytes good = build_section(terms);
  for (size_t at = 0; at < good.size(); at += 5) {
    Bytes bad = good;
    // XOR with a nonzero value changes the byte whatever it held. Wrong answers and errors are
    // both accepted afterwards; the test only requires that lookups and streaming return.
    bad[at] ^= 0x5A;
    auto dict = TermDictionary::open(common::FileSlice(bad));
    if (!dict) continue;
    for (size_t i = 0; i < terms.size(); i += 37) (void)dict->get(terms[i]);
    auto s = dict->stream();
    if (!s) continue;
    // A damaged FST may yield far more keys than were written, so the walk is capped instead of
    // run to its end.
    for (int n = 0; n < 1000; ++n) {
      auto more = s->advance();
      if (!more || !*more) break;
    }
  }
}

}  // namespace
}  // namespace teralith
