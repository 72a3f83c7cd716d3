// The prompts and the reading of the model's choice of pages.
#include <gtest/gtest.h>

#include "llm/prompts.hpp"

namespace fw::llm {
namespace {

// A target document switches the whole layout, and each mode has its own placeholder when no pages
// are given. A page entry ends with a blank line, so the separator follows one only when there are
// pages.
TEST(BuildUserPrompt, LayoutsOfBothModes) {
  EXPECT_EQ(build_user_prompt("Q?", {}, std::nullopt), "以下是与问题相关的 wiki 页面：\n---\n未找到相关 wiki 内容。\n---\n问题: Q?");
  EXPECT_EQ(build_user_prompt("Q?", {{"a.md", "A"}}, ContextDoc{"t.md", "T"}),
            "## 目标文档：t.md\nT\n\n## 相关参考\n### a.md\nA\n\n---\n问题: Q?");
  EXPECT_EQ(build_user_prompt("Q?", {}, ContextDoc{"t.md", "T"}), "## 目标文档：t.md\nT\n\n## 相关参考\n（无相关参考页面）\n---\n问题: Q?");
  EXPECT_EQ(build_user_prompt("Q", {{"a", "1"}, {"b", "2"}}, std::nullopt),
            "以下是与问题相关的 wiki 页面：\n---\n### a\n1\n\n### b\n2\n\n---\n问题: Q");
}

TEST(BuildSelectPrompt, NumbersEntriesFromOne) {
  EXPECT_EQ(build_select_prompt("Q", {{"a.md", "sa"}, {"b.md", "sb"}}),
            "以下是个人 wiki 中可能与问题相关的文档目录：\n1. a.md — sa\n2. b.md — sb\n\n问题: Q\n\n"
            "请选出回答该问题最需要阅读的文档，只输出编号（1-2），用逗号分隔，最多 5 个，不要输出任何其他内容。若都不相关，输出 0。");
}

// Replies are read against 7 entries with a limit of 5. Listed numbers start at one and results at
// zero, in order of first mention: "3, 1, 3, 9, 2" gives 2, 0, 1, dropping the repeat and the
// out-of-range 9.
TEST(ParseSelection, Cases) {
  struct Case {
    std::string reply;
    std::vector<size_t> want;
  };
  const Case cases[] = {
      {"3, 1, 3, 9, 2", {2, 0, 1}},
      {"1-3", {0, 2}},
      {"1,2,3,4,5,6,7", {0, 1, 2, 3, 4}},
      {"1,1,1,1,1,2,3,4,5,6", {0, 1, 2, 3, 4}},
      {"选第2篇", {1}},
      {"12345678901234567890123, 4", {3}},
      {"０１ 2", {1}},
      {"0", {}},
      {"none", {}},
      {"8 9 10", {}},
      {"7", {6}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_selection(c.reply, 7, 5), c.want) << c.reply;
}

}  // namespace
}  // namespace fw::llm
