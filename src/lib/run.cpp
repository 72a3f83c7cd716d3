/*
 * Starts the application: run_with sets off the wiki listing, registers the plugins and the
 * command handler, gets the context from a helper thread and hands the built application to the
 * GTK event loop. A context failure arrives as a Result and becomes a process exit in die, so
 * build_context_on_own_thread returns only when it has a context.
 */
#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "commands/call_scheduler.hpp"
#include "commands/listing_prefetch.hpp"
#include "config/credential_store.hpp"
#include "platform/application.hpp"
#include "platform/gtk/gtk_application.hpp"
#include "platform/gtk/gtk_plugins.hpp"
#include "plugins/secrets/secret_store_plugin.hpp"
#include "plugins/sql/sql_plugin.hpp"

namespace fw {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

// _Exit runs no destructors or atexit handlers, so the streams are flushed by hand first; buffered
// output would be lost otherwise.
[[noreturn]] void die(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

// Lives on the waiting function's stack and reaches the thread by pointer; the join keeps it alive
// until the thread is done and makes `result` readable afterwards.
struct ContextJob {
  const std::function<Result<context::AppContext>()>* build;
  std::optional<Result<context::AppContext>> result;
};

}  // namespace

context::AppContext build_context_on_own_thread(const std::function<Result<context::AppContext>()>& build) {
  ContextJob job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        // Linux allows a thread name 15 characters plus the final NUL; this one has exactly 15.
        pthread_setname_np(pthread_self(), "context-builder");
        auto* j = static_cast<ContextJob*>(arg);
        j->result = (*j->build)();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    die("failed to spawn the thread that builds the application context with an 8 MiB stack: " +
        std::string(std::strerror(rc)));
  }
  pthread_join(thread, nullptr);
  // The empty optional must be ruled out first, because the second test dereferences it.
  if (!job.result || !*job.result) {
    die("the generated application context failed during its creation: " +
        (job.result ? job.result->error().message : std::string("no result")));
  }
  return std::move(**job.result);
}

void run_with(const std::function<Result<context::AppContext>()>& build_context) {
  // The page lists the wiki first thing: the listing runs while the window and WebKit start.
  commands::prefetch_wiki_listing();
  platform::ApplicationBuilder builder;
  builder.plugin(platform::gtk::make_opener_plugin())
      .plugin(platform::gtk::make_dialog_plugin())
      .plugin(plugins::make_sql_plugin())
      .plugin(plugins::make_secret_store_plugin(config::default_credential_store()));
  builder.invoke_handler(commands::invoke_off_main);
  context::AppContext context = build_context_on_own_thread(build_context);
  const platform::Application app = builder.build(std::move(context));
  if (auto ran = platform::gtk::run_application(app); !ran) {
    die("error while running the application: " + ran.error().message);
  }
}

void run() { run_with(context::generate_context); }

}  // namespace fw
