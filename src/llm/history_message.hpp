// One earlier turn of a conversation, as the Ask panel sends it with a question.
#pragma once

#include <string>
#include <vector>

#include <strict_json/json.hpp>

namespace fw::llm {

struct HistoryMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
  friend bool operator==(const HistoryMessage&, const HistoryMessage&) = default;
};

std::expected<HistoryMessage, strict_json::Error> read_history_message(const strict_json::Value& v);
std::expected<std::vector<HistoryMessage>, strict_json::Error> read_history(const strict_json::Value& v);

}  // namespace fw::llm
