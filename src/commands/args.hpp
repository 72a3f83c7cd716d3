// Decoding of a command's arguments by key, with the texts the page expects:
// "invalid args `{key}` for command `{command}`: {inner}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/call.hpp"
#include "config/settings.hpp"
#include "llm/history_message.hpp"

namespace fw::commands {

class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<int64_t>> optional_whole_number(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  Result<config::Settings> settings(std::string_view key) const;
  Result<config::ProviderConfig> provider(std::string_view key) const;
  Result<std::vector<llm::HistoryMessage>> history(std::string_view key) const;
  // A list of any JSON values; absent or null gives an empty list.
  Result<std::vector<strict_json::Value>> optional_list(std::string_view key) const;

 private:
  // The value under `key`; null when absent and `optional`. Fails for absent required keys
  // and for a bytes payload.
  Result<const strict_json::Value*> lookup(std::string_view key, bool optional) const;
  Error invalid(std::string_view key, const std::string& inner) const;
  template <class T>
  Result<T> checked(std::string_view key, std::expected<T, strict_json::Error> r) const;

  std::string_view command_;
  const Payload& payload_;
};

}  // namespace fw::commands
