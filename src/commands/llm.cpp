// The assistant's commands. What this build has of them: the arguments, the settings and
// the active provider, and the wait for the index; asking a model is not built yet.
#include <chrono>
#include <thread>

#include "commands/bodies.hpp"
#include "config/settings_store.hpp"
#include "fs/search.hpp"

namespace fw::commands {

namespace {

Result<config::ProviderConfig> active_provider() {
  auto settings = config::load_settings(config::default_credential_store());
  if (!settings) return std::unexpected(settings.error());
  auto it = settings->providers.find(settings->active_provider);
  if (it == settings->providers.end()) return fail("Active provider not configured");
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

}  // namespace

Result<Json> llm_query(const Args& a, const std::shared_ptr<AppHandle>&) {
  FW_ARG(question, a.text("question"));
  FW_ARG(stream_id, a.text("streamId"));
  FW_ARG(history, a.history("history"));
  FW_ARG(target, a.optional_text("targetDocument"));
  FW_ARG(wiki_dir, a.text("wikiDir"));
  FW_ARG(provider, active_provider());
  wait_for_index();
  return not_built();
}

Result<Json> llm_lint(const Args& a, const std::shared_ptr<AppHandle>&) {
  FW_ARG(wiki_dir, a.text("wikiDir"));
  FW_ARG(provider, active_provider());
  return not_built();
}

Result<Json> llm_test_provider(const Args& a, const std::shared_ptr<AppHandle>&) {
  FW_ARG(provider, a.provider("provider"));
  return not_built();
}

}  // namespace fw::commands
