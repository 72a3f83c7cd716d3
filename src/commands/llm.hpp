// The assistant's command bodies, split from their argument decoding so that the parts
// that reach outside (the wiki search, the readiness flag, the events, the HTTP client)
// can be replaced in tests.
//
// Thread safety: each call keeps its own state; the services must be callable from the
// task's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <strict_json/json.hpp>

#include "base/error.hpp"
#include "config/settings.hpp"
#include "fs/search.hpp"
#include "llm/client.hpp"
#include "llm/history_message.hpp"

namespace fw::commands {

struct QueryRequest {
  std::string question;
  std::string stream_id;
  std::vector<llm::HistoryMessage> history;
  std::optional<std::string> target;  // absolute path of the page asked about
  std::string wiki_dir;
};

struct QueryServices {
  std::function<bool()> index_ready;
  std::function<void()> pause;  // one readiness pause
  std::function<Result<std::vector<fs::search::SearchResult>>(const std::string& wiki_dir, const std::string& query)>
      search;
  // Sends one "llm-token" payload; fails when no window can receive it any more.
  std::function<Result<void>(const strict_json::Value& payload)> emit;
  // Where the wiki folder and the target page are read from; fails for paths the page may
  // not reach.
  std::function<Result<std::filesystem::path>(const std::string& path)> locate;
  std::shared_ptr<const llm::HttpClient> client;
};

// Gathers context for the question, streams the answer as "llm-token" events and returns
// once the last event is sent.
Result<void> run_query(const QueryRequest& request, const config::ProviderConfig& provider,
                       const QueryServices& services);

// A page known by title.
struct TitleEntry {
  std::string path;
  std::string relative_path;
  std::string title_lower;
};
std::vector<TitleEntry> list_wiki_titles(const std::filesystem::path& wiki_dir);

// The last `keep` messages, oldest first, each cut to 1,500 characters.
std::vector<llm::ChatMessage> recent_history(const std::vector<llm::HistoryMessage>& history, size_t keep);

// The audit prompt around every page under the folder.
std::string lint_prompt(const std::filesystem::path& wiki_dir);

// The lint's request and reply, without the settings.
Result<std::string> run_lint(const llm::HttpClient& client, const config::ProviderConfig& provider,
                             const std::filesystem::path& wiki_dir);

struct ProviderTestResult {
  uint64_t latency_ms = 0;
  std::string reply;
};
Result<ProviderTestResult> test_provider(const llm::HttpClient& client, const config::ProviderConfig& provider);
strict_json::Value to_json(const ProviderTestResult& r);

}  // namespace fw::commands
