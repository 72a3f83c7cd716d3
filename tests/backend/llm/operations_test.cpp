// The text operations that prepare pages for the model.
#include <gtest/gtest.h>

#include <utf8/utf8.hpp>

#include "llm/operations.hpp"

namespace fw::llm {
namespace {

using Strings = std::vector<std::string>;

// Feeds small texts to the functions that clean, shorten, search and select wiki content, and
// compares their exact output. Each function is called directly and the tests share no state.
// Where many inputs go through one function, a table of TextCase pairs holds the input and the
// expected text.
struct TextCase {
  std::string in, out;
};

TEST(TruncateChars, CutsAtCharactersAndMarksTheCut) {
  EXPECT_EQ(truncate_chars("hello", 5), "hello");
  EXPECT_EQ(truncate_chars("hello", 4), "hell" + std::string(kTruncationMarker));
  // The limit counts characters of the original text; the marker's 12 characters come on top of
  // it.
  EXPECT_EQ(utf8::count_chars(truncate_chars("hello", 4)), 4u + 12u);
  EXPECT_EQ(truncate_chars("中文字符", 2), "中文" + std::string(kTruncationMarker));
  EXPECT_EQ(truncate_chars("", 0), "");
}

TEST(CleanWikiContent, Cases) {
  // Image embeds match by lower-case extension and need a name before it. Hex references are
  // decoded before decimal ones, so &#x26;#20013; first becomes &#20013; and then 中. Numbers that
  // are no character vanish, while those too large to parse give a NUL, which is why these strings
  // state their length.
  const TextCase cases[] = {
      {"a ![[pic.png]] b", "a  b"},
      {"a ![[pic.PNG]] b", "a ![[pic.PNG]] b"},
      {"![[.png]]![[x.webp]]", "![[.png]]"},
      {"![[a]b.png]]", "![[a]b.png]]"},
      {"x ![alt](img/a.png) y ![](b.jpg) ![no]() z", "x  y  ![no]() z"},
      {"&#x4E2D;&#20013;", "中中"},
      {"a&#x110000;b&#xD800;c", "abc"},
      {"&#12345678901;", std::string("\0", 1)},
      {"&#x123456789;!", std::string("\0!", 2)},
      {"&#١٢;", std::string("\0", 1)},
      {"&#x26;#20013;", "中"},
      {"&amp; [[Page]] [link](u)", "&amp; [[Page]] [link](u)"},
      {"\n a\n\n\n\nb\n\n\nc\n\n ", "a\n\nb\n\nc"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_wiki_content(c.in), c.out) << c.in;
}

TEST(ExtractOutlinks, FirstSpellingOfEachTargetInOrder) {
  // The heading part is cut off and case is ignored, so page#h repeats Page and is dropped.
  EXPECT_EQ(extract_outlinks("[[Page|alias]] [[page#h]] [[  Other  ]] [[]]"), (Strings{"Page", "Other"}));
  EXPECT_EQ(extract_outlinks("[[multi\nline]] [[Unclosed"), (Strings{"multi\nline", "Unclosed"}));
  EXPECT_EQ(extract_outlinks("[[Σίσυφος]] [[ΣΊΣΥΦΟΣ]] [[ ]] [[#only]]"), (Strings{"Σίσυφος"}));
}

TEST(SummarizeForCatalog, LeadLineAndFirstThreeHeadings) {
  EXPECT_EQ(summarize_for_catalog("# Title\n\nIntro text\n## A\n## B\n", 80), "Intro text | 章节: Title、A、B");
  EXPECT_EQ(summarize_for_catalog("# One\n## Two\n### Three\n# Four\n", 80), "章节: One、Two、Three");
  EXPECT_EQ(summarize_for_catalog("\n  first line  \r\nsecond\n", 5), "first");
  EXPECT_EQ(summarize_for_catalog("#\nlead", 80), "lead | 章节: ");
  EXPECT_EQ(summarize_for_catalog("", 80), "");
}

TEST(ExtractSearchKeywords, Cases) {
  // When no keyword is left, the question itself comes back, as in the first case.
  const TextCase cases[] = {
      {"什么？", "什么？"},
      {"What is the Ferrowood?", "Ferrowood"},
      {"帮我找到关于量子计算的笔记", "量子计算 笔记"},
      {"2024 年 v2 release", "年 v2 release"},
      {"列出来所有的书", "所 书"},
      {"为什么天空是蓝色", "天空 蓝色"},
      {"《三体》的作者、出版社", "三体 作者 出版社"},
      {"rust,c++;go", "rust c go"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_search_keywords(c.in), c.out) << c.in;
}

TEST(ScoreSections, CountsNonOverlappingOccurrencesInLowerCase) {
  // AAAA holds aa at 0 and 2; the overlapping match at 1 does not count.
  EXPECT_EQ(score_sections({"AAAA", "Rust rust", "none"}, {"aa", "RUST"}), (std::vector<size_t>{2, 2, 0}));
  EXPECT_EQ(score_sections({"x"}, {}), (std::vector<size_t>{0}));
}

TEST(SelectRelevantSections, Cases) {
  const std::string m(kSkippedSectionsMarker);
  const std::string t(kTruncationMarker);
  // Sections scoring 5, 0 and 3.
  const std::string three = "# A\nkey key key key key\n# B\nnothing\n# C\nkey key key\n";
  EXPECT_EQ(select_relevant_sections(three, {"key"}, 1000), "# A\nkey key key key key\n" + m + "# C\nkey key key");
  EXPECT_EQ(select_relevant_sections("no headings key\nat all", {"key"}, 5), "no he" + t);
  // Without keywords, or when none occurs, the text is simply cut from its start.
  EXPECT_EQ(select_relevant_sections(three, {}, 3), "# A" + t);
  EXPECT_EQ(select_relevant_sections(three, {"absent"}, 3), "# A" + t);
  // The best section alone is over budget: it comes back cut, nothing else.
  EXPECT_EQ(select_relevant_sections("# A\nkey key\n# B\nkey\n", {"key"}, 6), "# A\nke" + t);
  // The second best does not fit, the third does.
  const std::string fit = "# A\nkey key key\n# B\nkey key and much more text\n# C\nkey\n";
  // The sections score 3, 2 and 1 and have 15, 30 and 7 characters. With 24 allowed, A and C fit
  // and B is passed over.
  EXPECT_EQ(select_relevant_sections(fit, {"key"}, 24), "# A\nkey key key\n" + m + "# C\nkey");
  // Text before the first heading is a section; a heading after blank text joins it.
  EXPECT_EQ(select_relevant_sections("\n# H\nkey\n# I\nx\n", {"key"}, 100), "\n# H\nkey");
  // An indented heading mark does not start a section; line ends with \r are dropped.
  EXPECT_EQ(select_relevant_sections("# A\r\nx\n  # not\nkey\n# B\ny\n", {"key"}, 100), "# A\nx\n  # not\nkey");
}

TEST(LowerCase, FullMappingWithFinalSigma) {
  // The last Σ becomes ς and the others σ, so characters cannot be mapped one by one without their
  // neighbours.
  EXPECT_EQ(lower_case("ΣΊΣΥΦΟΣ"), "σίσυφος");
  // One character becomes two, i and a combining dot, so the result can be longer than the input.
  EXPECT_EQ(lower_case("İ"), "i̇");
}

}  // namespace
}  // namespace fw::llm
