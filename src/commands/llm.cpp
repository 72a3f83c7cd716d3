// The assistant's commands. What this build has of them: the arguments, the settings and
// the active provider, and the wait for the index; asking a model is not built yet.
#include <chrono>
#include <thread>

#include "commands/command_table.hpp"
#include "config/settings_store.hpp"
#include "fs/search.hpp"

namespace fw::commands {

namespace {

Result<config::ProviderConfig> active_provider() {
  const auto settings = FW_TRY(config::load_settings(config::default_credential_store()));
  auto it = settings.providers.find(settings.active_provider);
  if (it == settings.providers.end()) return fail("Active provider not configured");
  return it->second;
}

// The first full index build may still be running; answers come out better after it, but a
// question never waits more than ten seconds for it.
void wait_for_index() {
  for (int i = 0; i < 100 && !fs::search::index_ready(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Result<Json> not_built() { return fail("the assistant is not available in this build"); }

// The arguments are decoded for their errors, in order, until the bodies that use them exist.
Result<Json> llm_query(const Args& a, const std::shared_ptr<AppHandle>&) {
  FW_TRY(a.text("question"));
  FW_TRY(a.text("streamId"));
  FW_TRY(a.history("history"));
  FW_TRY(a.optional_text("targetDocument"));
  FW_TRY(a.text("wikiDir"));
  FW_TRY(active_provider());
  wait_for_index();
  return not_built();
}

Result<Json> llm_lint(const Args& a, const std::shared_ptr<AppHandle>&) {
  FW_TRY(a.text("wikiDir"));
  FW_TRY(active_provider());
  return not_built();
}

Result<Json> llm_test_provider(const Args& a, const std::shared_ptr<AppHandle>&) {
  FW_TRY(a.provider("provider"));
  return not_built();
}

constexpr Command kCommands[] = {
    {"llm_query", Mode::Task, llm_query},
    {"llm_lint", Mode::Task, llm_lint},
    {"llm_test_provider", Mode::Task, llm_test_provider},
};

}  // namespace

CommandTable llm_commands() { return kCommands; }

}  // namespace fw::commands
