/*
 * Tests the regex engine stage by stage: parse errors, the compiled program, the limits on its
 * size and on DFA states, the matching, and the splitting of code point ranges into UTF-8 byte
 * ranges. Most tests compile a pattern and push a key through it byte by byte with start, accept
 * and is_match, the interface an FST stream also uses to filter keys. Expected answers come from
 * literal tables or from RE2, which serves as an independent oracle for fixed and random patterns.
 * The last tests filter a real stream and pin the debug listing.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "regex/compile.hpp"
#include "regex/parser.hpp"
#include "regex/utf8_sequences.hpp"
#include "teralith_fst/builder.hpp"
#include "teralith_fst/stream.hpp"
#include "teralith_fst/regex.hpp"

namespace teralith::fst {
namespace {

using regex::Inst;

// Ten mebibytes, 10 * 1024 * 1024, in the unit that the size error reports.
constexpr size_t kQueryLimit = 10'485'760;

// Asks is_match once, after the last byte, so the whole key has to match and a matching prefix is
// not enough. The unsigned loop variable keeps bytes from 0x80 up from turning negative before
// they reach accept.
bool run(const Regex& re, std::string_view key) {
  Automaton::State s = re.start();
  for (unsigned char b : key) s = re.accept(s, b);
  return re.is_match(s);
}

// The result is moved out even after a failed expectation, so pass only patterns that must
// compile.
Regex compile_ok(std::string_view pattern, size_t limit = kQueryLimit) {
  auto re = Regex::with_size_limit(limit, pattern);
  EXPECT_TRUE(re.has_value()) << pattern << ": " << (re ? "" : re.error().display());
  return std::move(*re);
}

// Returns an empty string if the pattern unexpectedly compiles, so the caller's comparison with a
// message fails as well.
std::string error_of(std::string_view pattern, size_t limit = kQueryLimit) {
  auto re = Regex::with_size_limit(limit, pattern);
  EXPECT_FALSE(re.has_value()) << pattern;
  return re ? "" : re.error().display();
}

// Split and jump targets are absolute instruction indexes. In ab|cd the split at 0 enters the
// branches at 1 and 4, and the jump at 3 skips the second branch to the match at 6. a{2,4} becomes
// two plain copies and two optional ones, whose splits both leave for 6.
TEST(RegexProgram, AlternationAndRepetitionShapes) {
  EXPECT_EQ(compile_ok("ab|cd").dfa().insts,
            (std::vector<Inst>{Inst::split(1, 4), Inst::range('a', 'a'), Inst::range('b', 'b'), Inst::jump(6),
                               Inst::range('c', 'c'), Inst::range('d', 'd'), Inst::match()}));
  EXPECT_EQ(compile_ok("a*").dfa().insts,
            (std::vector<Inst>{Inst::split(1, 3), Inst::range('a', 'a'), Inst::jump(0), Inst::match()}));
  EXPECT_EQ(compile_ok("a{2,4}").dfa().insts,
            (std::vector<Inst>{Inst::range('a', 'a'), Inst::range('a', 'a'), Inst::split(3, 6),
                               Inst::range('a', 'a'), Inst::split(5, 6), Inst::range('a', 'a'), Inst::match()}));
  EXPECT_EQ(compile_ok("").dfa().insts, (std::vector<Inst>{Inst::match()}));
}

// Both short patterns come to six instructions under the same limit. "abcde" passes because its
// sixth is the closing match, added after the last test, while "abcdef" already has six ranges by
// then. The nested repetition asks for a million copies and must be refused.
TEST(RegexProgram, SizeLimitIsTestedBeforeTheFinalMatch) {
  EXPECT_EQ(compile_ok("abcde", 120).dfa().insts.size(), 6u);
  EXPECT_EQ(error_of("abcdef", 120), "Compiled regex exceeds size limit of 120 bytes");
  EXPECT_EQ(error_of("(?:a{1000}){1000}"), "Compiled regex exceeds size limit of 10485760 bytes");
  // Copies of something empty add nothing, however many are asked for.
  EXPECT_TRUE(run(compile_ok("(?:){4000000000}a"), "a"));
}

// The DFA for a{n} needs one state for each count of letters read, from 0 to n. So a{999} takes
// exactly 1000 states and a{1000} would take 1001. The dead end after a wrong byte is not counted.
TEST(RegexDfa, AtMostOneThousandStates) {
  EXPECT_EQ(compile_ok("a{999}").dfa().states.size(), 1000u);
  EXPECT_EQ(error_of("a{1000}"), "Compiled regex exceeds size limit of 1000 states");
}

// Messages are compared in full, spelling included. (?U) swaps greedy and lazy, so a plain a+
// under it counts as lazy. (?-u) switches to bytes, and even the ASCII class [a-z] is then
// refused.
TEST(RegexRefusals, LazyRepetitionAnchorsAndBytes) {
  struct Case {
    const char* pattern;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"a+?", "Lazy reptition operators such as '+?' are not allowed."},
      {"a*?", "Lazy reptition operators such as '+?' are not allowed."},
      {"(?U)a+", "Lazy reptition operators such as '+?' are not allowed."},
      {"^a", "Empty match operators are not allowed (hopefully temporary)."},
      {"a$", "Empty match operators are not allowed (hopefully temporary)."},
      {"\\bfoo", "Empty match operators are not allowed (hopefully temporary)."},
      {"foo\\B", "Empty match operators are not allowed (hopefully temporary)."},
      {"\\Afoo\\z", "Empty match operators are not allowed (hopefully temporary)."},
      {"(?-u:\\xFF)", "Byte literals are not allowed."},
      {"(?-u)[a-z]", "Byte literals are not allowed."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.pattern), c.text) << c.pattern;
  // Greedy under (?U) is spelled with the question mark.
  EXPECT_TRUE(run(compile_ok("(?U)a+?"), "aaa"));
}

// The pattern is echoed after four spaces with carets under the faulty part: one caret at offset 1
// for the open group in "a(b", three for the range z-a. The table below checks just the first line
// and the final message, not the position.
TEST(RegexSyntax, ErrorsPointAtTheFault) {
  EXPECT_EQ(error_of("a(b"), "regex parse error:\n    a(b\n     ^\nerror: unclosed group");
  EXPECT_EQ(error_of("ab)"), "regex parse error:\n    ab)\n      ^\nerror: unopened group");
  EXPECT_EQ(error_of("*a"), "regex parse error:\n    *a\n    ^\nerror: repetition operator missing expression");
  EXPECT_EQ(error_of("[z-a]"),
            "regex parse error:\n    [z-a]\n     ^^^\nerror: invalid character class range, the start must be <= the end");
  const std::vector<std::pair<const char*, const char*>> faults = {
      {"[abc", "unclosed character class"},
      {"a{2,1}", "invalid repetition count range, the start must be <= the end"},
      {"a{", "unclosed counted repetition"},
      {"a{x}", "repetition quantifier expects a valid decimal"},
      {"\\1", "backreferences are not supported"},
      {"\\q", "unrecognized escape sequence"},
      {"(?=a)", "look-around, including look-ahead and look-behind, is not supported"},
      {"(?z)", "unrecognized flag"},
      {"\\p{NoSuchProperty}", "Unicode property not found"},
      {"\\x{110000}", "hexadecimal literal is not a Unicode scalar value"},
      {"(?P<n>a)(?P<n>b)", "duplicate capture group name"},
      {"a\\", "incomplete escape sequence, reached end of pattern prematurely"},
  };
  for (const auto& [pattern, message] : faults) {
    const std::string text = error_of(pattern);
    EXPECT_TRUE(text.starts_with("regex parse error:\n")) << pattern;
    EXPECT_TRUE(text.ends_with(std::string("error: ") + message)) << pattern << " gave " << text;
  }
}

// Stacked repetition operators count towards the same limit of 250 as parentheses, so 300 stars
// fail just like 300 groups, while 200 groups still compile.
TEST(RegexSyntax, NestingIsBounded) {
  const std::string deep = std::string(300, '(') + "a" + std::string(300, ')');
  EXPECT_TRUE(error_of(deep).ends_with("error: exceed the maximum number of nested parentheses/brackets (250)"));
  EXPECT_TRUE(error_of("a" + std::string(300, '*')).ends_with("(250)"));
  EXPECT_TRUE(run(compile_ok(std::string(200, '(') + "a" + std::string(200, ')')), "a"));
}

// The refused keys cover a key that stops short, one that runs on, and one with a byte before the
// match. Nothing is searched for inside a key.
TEST(RegexMatching, WholeKeysOnly) {
  const Regex empty = compile_ok("");
  EXPECT_TRUE(run(empty, ""));
  EXPECT_FALSE(run(empty, "a"));
  const Regex abc = compile_ok("abc");
  EXPECT_TRUE(run(abc, "abc"));
  for (const char* other : {"ab", "abcd", "xabc", ""}) EXPECT_FALSE(run(abc, other)) << other;
}

// Four spellings of a class with no members. Such a class differs from an empty pattern: it
// refuses even the empty key. It must kill just its own branch, so "b" still matches in the
// alternation, and x[a&&b]?y still matches "xy" by taking zero copies.
TEST(RegexMatching, EmptyClassesMatchNothing) {
  for (const char* pattern : {"[^\\x00-\\x{10FFFF}]", "[a&&b]", "[\\d--\\d]", "[^\\D\\d]"}) {
    const Regex re = compile_ok(pattern);
    for (const char* key : {"", "a", "b", "0", "\n", "\xE4\xB8\xAD"}) EXPECT_FALSE(run(re, key)) << pattern << " / " << key;
  }
  const Regex alt = compile_ok("a[^\\x00-\\x{10FFFF}]|b");
  EXPECT_TRUE(run(alt, "b"));
  EXPECT_FALSE(run(alt, "a"));
  const Regex opt = compile_ok("x[a&&b]?y");
  EXPECT_TRUE(run(opt, "xy"));
}

// Keys are fed as bytes, but classes and repetition counts work on whole code points: \p{Han}{2}
// takes six bytes here, and a dot takes all four bytes of an emoji. A dot refuses a newline unless
// (?s) is set.
TEST(RegexMatching, UnicodeClassesAndCaseFolding) {
  const Regex digits = compile_ok("\\d+");
  EXPECT_TRUE(run(digits, "42"));
  EXPECT_TRUE(run(digits, "\xD9\xA4\xD9\xA2"));  // Arabic-Indic four, two
  EXPECT_FALSE(run(digits, "4a"));
  const Regex word = compile_ok("\\w+");
  EXPECT_TRUE(run(word, "\xE4\xB8\xAD\xE6\x96\x87_x1"));  // 中文_x1
  EXPECT_FALSE(run(word, "a b"));
  const Regex han = compile_ok("\\p{Han}{2}");
  EXPECT_TRUE(run(han, "\xE4\xB8\xAD\xE6\x96\x87"));
  EXPECT_FALSE(run(han, "ab"));
  const Regex greek = compile_ok("(?i)\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1");  // (?i)σοφια
  EXPECT_TRUE(run(greek, "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91"));              // ΣΟΦΙΑ
  const Regex kelvin = compile_ok("(?i)k");
  EXPECT_TRUE(run(kelvin, "\xE2\x84\xAA"));  // KELVIN SIGN folds to k
  // Four ways to write a code point in hexadecimal, giving a, b, c and d in turn.
  EXPECT_TRUE(run(compile_ok("\\x61\\u0062\\U00000063\\u{64}"), "abcd"));
  const Regex dot = compile_ok(".");
  EXPECT_TRUE(run(dot, "\xF0\x9F\x98\x80"));
  EXPECT_FALSE(run(dot, "\n"));
  EXPECT_FALSE(run(dot, "\xFF"));  // not UTF-8
  EXPECT_TRUE(run(compile_ok("(?s)."), "\n"));
}

// && keeps common members (b and c), -- removes the right side, and ~~ keeps what is in exactly
// one side (a and d). A class nested in another is a union. Under (?x) blanks are dropped and a
// comment ends at the newline, so the d after it still belongs to the pattern.
TEST(RegexMatching, SetOperationsAndVerboseMode) {
  const Regex both = compile_ok("[a-c&&b-d]+");
  EXPECT_TRUE(run(both, "bcb"));
  EXPECT_FALSE(run(both, "ab"));
  const Regex minus = compile_ok("[\\w--b]+");
  EXPECT_TRUE(run(minus, "ac_1"));
  EXPECT_FALSE(run(minus, "abc"));
  const Regex either = compile_ok("[a-c~~b-d]+");
  EXPECT_TRUE(run(either, "ad"));
  EXPECT_FALSE(run(either, "b"));
  const Regex verbose = compile_ok("(?x) a b  c # comment\n d");
  EXPECT_TRUE(run(verbose, "abcd"));
  EXPECT_FALSE(run(verbose, "a b c"));
  const Regex nested = compile_ok("[a[x-z]]+");
  EXPECT_TRUE(run(nested, "ayz"));
  EXPECT_FALSE(run(nested, "ab"));
}

// The same pattern and key through RE2's full match.
void expect_like_re2(const std::string& pattern, const std::vector<std::string>& keys) {
  RE2::Options options;
  options.set_log_errors(false);
  RE2 oracle(pattern, options);
  // A failed ASSERT returns from this helper alone; the calling test carries on with its next
  // pattern.
  ASSERT_TRUE(oracle.ok()) << pattern << ": " << oracle.error();
  auto re = Regex::with_size_limit(kQueryLimit, pattern);
  ASSERT_TRUE(re.has_value()) << pattern << ": " << re.error().display();
  for (const auto& key : keys) {
    // FullMatch is anchored at both ends, which is the same question run answers.
    EXPECT_EQ(run(*re, key), RE2::FullMatch(key, oracle)) << "pattern " << pattern << " key " << key;
  }
}

// Patterns listed here must mean the same to both engines. \d would not qualify, since RE2 limits
// it to ASCII digits while this engine also takes Arabic-Indic ones; [[:digit:]] is used instead.
TEST(RegexOracle, TableAgreesWithRe2) {
  const std::vector<std::string> keys = {"",      "a",       "b",        "ab",     "abc",   "abcabc", "aab",
                                         "ba",    "xyz",     "hello",    "Hello",  "HELLO", "a1",     "123",
                                         "a.b",   "a-b",     "foo bar",  "foo\nbar", "caf\xC3\xA9", "CAF\xC3\x89",
                                         "\xE4\xB8\xAD\xE6\x96\x87", "\xCE\xB1\xCE\xB2", "aaaa", "abab",
                                         "[x]",   "a|b",     "tab\there", "\xF0\x9F\x98\x80"};
  const std::vector<std::string> patterns = {
      "a",          "ab|cd",     "a*",           "a+b",         "(ab)+",         "a?b?c?",      "a{2}",
      "a{1,3}",     "a{2,}",     "[abc]+",       "[^abc]+",     "[a-z]+",        "[A-Za-z0-9]+", ".*",
      ".+o.*",      "(?s).*",    "h.llo",        "(?i)hello",   "(?i)caf\xC3\xA9", "[[:alpha:]]+", "[[:digit:]]+",
      "\\.",        "a\\.b",     "a\\-b|a\\|b",  "\\[x\\]",     "(?:ab|a)(?:bc|c)?", "(a|b)*c",   "foo\\x20bar",
      "foo\\sbar",  "\\x{4E2D}\\x{6587}", "[\\x{4E00}-\\x{9FFF}]+", "\\p{Greek}+", "\\P{Greek}+", "[^\\n]*",
      "(?i:H)ello", "tab\\there", "(?P<name>ab)c",
      "[^a]",       "(ab){0,2}", "((a|b)c?)*",
  };
  for (const auto& p : patterns) expect_like_re2(p, keys);
}

// Builds a pattern by recursion and returns a bare atom once depth reaches zero. The (?:...)
// groups keep an operator bound to its whole operand; without them, x* made optional would become
// the lazy x*?, which this engine refuses. Concatenation needs no group because alternations bring
// their own.
std::string random_pattern(std::mt19937& rng, int depth) {
  static const std::vector<std::string> atoms = {"a", "b", "c", ".", "[ab]", "[^a]", "[a-c]", "\\x{E9}", "(?i:A)"};
  switch (depth <= 0 ? 0 : rng() % 6) {
    case 0: return atoms[rng() % atoms.size()];
    case 1: return random_pattern(rng, depth - 1) + random_pattern(rng, depth - 1);
    case 2: return "(?:" + random_pattern(rng, depth - 1) + "|" + random_pattern(rng, depth - 1) + ")";
    case 3: return "(?:" + random_pattern(rng, depth - 1) + ")*";
    case 4: return "(?:" + random_pattern(rng, depth - 1) + ")?";
    default: {
      // The minimum is 0 to 2 and the maximum adds 0 to 2, so the range is never reversed and ends
      // at {2,4} at most. At depth 4 nested repetitions ask for no more than 4 * 4 * 4 * 4 = 256
      // copies of an atom.
      const int lo = static_cast<int>(rng() % 3);
      return "(?:" + random_pattern(rng, depth - 1) + "){" + std::to_string(lo) + "," + std::to_string(lo + rng() % 3) + "}";
    }
  }
}

TEST(RegexOracle, RandomPatternsAgreeWithRe2) {
  std::mt19937 rng(2024);
  // Keys are joined from whole encoded characters, so they are valid UTF-8. The upper-case pieces
  // tell (?i:A) and the case-sensitive \x{E9} apart.
  const std::vector<std::string> pieces = {"a", "b", "c", "A", "\xC3\xA9", "\xC3\x89", "d"};
  for (int round = 0; round < 300; ++round) {
    const std::string pattern = random_pattern(rng, 4);
    std::vector<std::string> keys;
    for (int k = 0; k < 40; ++k) {
      std::string key;
      const int len = static_cast<int>(rng() % 7);
      for (int i = 0; i < len; ++i) key += pieces[rng() % pieces.size()];
      keys.push_back(key);
    }
    auto re = Regex::with_size_limit(kQueryLimit, pattern);
    // RE2 does not share the limit on DFA states, so such patterns are passed over. With another
    // error the pattern goes on to expect_like_re2, which fails the test.
    if (!re && re.error().kind() == regex::Error::Kind::TooManyStates) continue;
    expect_like_re2(pattern, keys);
  }
}

// The ranges straddle the points where the encoding grows by a byte, such as 0x7F to 0x80, and the
// surrogate gap. Code points below 0x11000 are tried one by one, those above in steps of 97.
TEST(Utf8Sequences, CoverExactlyTheEncodingsOfTheRange) {
  const std::vector<std::pair<uint32_t, uint32_t>> ranges = {
      {0, 0x10FFFF}, {0x41, 0x5A}, {0x7F, 0x80}, {0x7FF, 0x800}, {0xD7F0, 0xE010}, {0xFFFF, 0x10000}, {0x3A9, 0x4E2D}};
  for (const auto& [lo, hi] : ranges) {
    const auto seqs = regex::utf8_sequences(lo, hi);
    // In increasing order: each sequence's smallest value lies above the one before.
    auto smallest = [](const regex::Utf8Sequence& s) {
      // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
      // four bytes. C3 A9, for instance, gives 3 << 6 | 0x29 = 0xE9. A single byte is taken whole,
      // as the mask would cut off one of its seven bits.
      uint32_t c = s.len == 1 ? s.ranges[0].lo : s.ranges[0].lo & (0x7F >> s.len);
      for (uint8_t i = 1; i < s.len; ++i) c = (c << 6) | (s.ranges[i].lo & 0x3F);
      return c;
    };
    for (size_t i = 1; i < seqs.size(); ++i) ASSERT_LT(smallest(seqs[i - 1]), smallest(seqs[i]));
    // Every scalar value's encoding is matched by exactly one sequence iff it lies in range.
    for (uint32_t c = 0; c <= 0x10FFFF; c += (c < 0x11000 ? 1 : 97)) {
      // Surrogates have no UTF-8 encoding, so a range across them must simply leave them out.
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      std::string enc;
      if (c < 0x80) {
        enc = {static_cast<char>(c)};
      } else if (c < 0x800) {
        enc = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
      } else if (c < 0x10000) {
        // As an example, 0x4E2D splits into 4, 0x38 and 0x2D and becomes E4 B8 AD.
        enc = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
               static_cast<char>(0x80 | (c & 0x3F))};
      } else {
        enc = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
               static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
      }
      int hits = 0;
      for (const auto& s : seqs) {
        if (s.len != enc.size()) continue;
        bool all = true;
        for (size_t i = 0; i < enc.size(); ++i) {
          const auto b = static_cast<uint8_t>(enc[i]);
          all = all && s.ranges[i].lo <= b && b <= s.ranges[i].hi;
        }
        // Counting instead of stopping at the first hit exposes overlaps: 0 inside the range means
        // a gap, 2 or more means two sequences accept the same encoding.
        hits += all;
      }
      ASSERT_EQ(hits, (c >= lo && c <= hi) ? 1 : 0) << std::hex << lo << "-" << hi << " at " << c;
    }
  }
}

// The keys are listed in increasing byte order, with the accented one last. The expected list is
// gathered in that order, so it lines up with the stream only while the list stays sorted.
TEST(Regex, FiltersAnFstStreamToTheMatchingKeys) {
  const std::vector<std::string> keys = {"", "ab", "abb", "abc", "b", "ba", "bab", "c", "caf\xC3\xA9"};
  std::vector<uint8_t> bytes;
  auto builder = FstBuilder::create(std::make_unique<common::VecWriter>(bytes));
  ASSERT_TRUE(builder);
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(builder->insert(keys[i], i));
  // The buffer is opened as an FST only after finish has succeeded.
  ASSERT_TRUE(builder->finish());
  auto fst = Fst::open(bytes);
  ASSERT_TRUE(fst);
  for (const char* pattern : {"ab*", "b.*", "", ".", "(?i)CAF\xC3\xA9|c", "[^a].*"}) {
    // Shared, because the stream filters with this regex and the loop below runs the same one on
    // each key alone.
    auto re = std::make_shared<Regex>(compile_ok(pattern));
    auto stream = FstStream::open(*fst, re, Bound::unbounded(), Bound::unbounded());
    ASSERT_TRUE(stream);
    std::vector<std::string> got, expected;
    while (auto item = stream->next().value()) got.emplace_back(item->key.begin(), item->key.end());
    for (const auto& k : keys) {
      if (run(*re, k)) expected.push_back(k);
    }
    EXPECT_EQ(got, expected) << pattern;
  }
}

// Ranges are printed in hexadecimal and a star marks a matching state. States list the
// instructions reached after following splits and jumps: state 0 holds 1 and 3, not the split at
// 0. After "a" the jump at 2 leads to 4, and after "b" the program is at 4 already, so both
// letters share state 1.
TEST(Regex, DebugFormListsProgramAndStates) {
  const Regex re = compile_ok("a|b");
  EXPECT_EQ(re.debug(),
            "Regex(\"a|b\")\n"
            "000 SPLIT 1, 3\n"
            "001 RANGE 61-61\n"
            "002 JUMP 4\n"
            "003 RANGE 62-62\n"
            "004 Match\n"
            "------------\n"
            "000  [1, 3]\n"
            "000   61 => 1\n"
            "000   62 => 1\n"
            "001* [4]\n");
}

}  // namespace
}  // namespace teralith::fst
