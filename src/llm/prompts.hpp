// The prompts of the question-answering command and the reading of the model's choice of
// pages. The assistant talks to the model in Chinese.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::llm {

// A page handed to the model: its path relative to the wiki folder and its prepared text.
struct ContextDoc {
  std::string label;
  std::string text;
  friend bool operator==(const ContextDoc&, const ContextDoc&) = default;
};

// One line of the catalogue the model chooses pages from.
struct CatalogEntry {
  std::string label;
  std::string summary;
};

// The question with the gathered pages, laid out for a target page when there is one.
std::string build_user_prompt(std::string_view question, const std::vector<ContextDoc>& pages,
                              const std::optional<ContextDoc>& target);

// Asks the model for the numbers of the catalogue entries worth reading.
std::string build_select_prompt(std::string_view question, const std::vector<CatalogEntry>& catalogue);

// The zero-based positions that the reply names, in the order first named, without
// duplicates, within 1..count, at most `max` of them.
std::vector<size_t> parse_selection(std::string_view reply, size_t count, size_t max);

}  // namespace fw::llm
