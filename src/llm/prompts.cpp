/*
 * Lays out the model's prompts and turns its numbered answer back into catalogue positions. The
 * numbering ties two functions together: build_select_prompt counts entries from 1 and offers 0
 * for none, and parse_selection subtracts 1 again, so its count must be the size of the same
 * catalogue.
 */
#include "llm/prompts.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace fw::llm {

std::string build_user_prompt(std::string_view question, const std::vector<ContextDoc>& pages,
                              const std::optional<ContextDoc>& target) {
  std::string pages_text;
  for (const auto& p : pages) pages_text += "### " + p.label + "\n" + p.text + "\n\n";
  // Only an empty page list leaves this text empty, since each page adds at least its heading.
  if (pages_text.empty()) pages_text = target ? "（无相关参考页面）\n" : "未找到相关 wiki 内容。\n";
  if (target) {
    return "## 目标文档：" + target->label + "\n" + target->text + "\n\n## 相关参考\n" + pages_text + "---\n问题: " +
           std::string(question);
  }
  return "以下是与问题相关的 wiki 页面：\n---\n" + pages_text + "---\n问题: " + std::string(question);
}

std::string build_select_prompt(std::string_view question, const std::vector<CatalogEntry>& catalogue) {
  std::string lines;
  for (size_t i = 0; i < catalogue.size(); ++i) {
    lines += std::to_string(i + 1) + ". " + catalogue[i].label + " — " + catalogue[i].summary + "\n";
  }
  return "以下是个人 wiki 中可能与问题相关的文档目录：\n" + lines + "\n问题: " + std::string(question) +
         "\n\n请选出回答该问题最需要阅读的文档，只输出编号（1-" + std::to_string(catalogue.size()) +
         "），用逗号分隔，最多 5 个，不要输出任何其他内容。若都不相关，输出 0。";
}

// Each run of digits is a number and all else separates: with count 5, "3, 1, 3, 9" gives {2, 0},
// and "1-3" names 1 and 3 but not 2.
std::vector<size_t> parse_selection(std::string_view reply, size_t count, size_t max) {
  std::vector<size_t> picks;
  auto take = [&](std::string_view digits) {
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return;  // too large for 64 bits
    if (n < 1 || n > count) return;
    if (std::find(picks.begin(), picks.end(), n - 1) == picks.end()) picks.push_back(n - 1);
  };
  size_t run = reply.npos;
  // Goes one step past the end so that a number ending the reply is taken too.
  for (size_t i = 0; i <= reply.size(); ++i) {
    const bool digit = i < reply.size() && reply[i] >= '0' && reply[i] <= '9';
    if (digit && run == reply.npos) run = i;
    if (!digit && run != reply.npos) {
      take(reply.substr(run, i - run));
      run = reply.npos;
    }
  }
  if (picks.size() > max) picks.resize(max);
  return picks;
}

}  // namespace fw::llm
