// For the benchmarks that time the program's commands: one call through the dispatcher on
// the calling thread, exactly as the window runs it, its answer kept.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <strict_json/json.hpp>

#include "bench_support/timing.hpp"
#include "commands/call.hpp"
#include "commands/dispatch.hpp"

namespace fw::bench {

struct CommandAnswer {
  bool handled = false;                      // false: not one of the program's commands
  std::optional<strict_json::Value> result;  // the value it resolved with
  std::string error;                         // the message it rejected with
  double seconds = 0;                        // the dispatcher's call alone
};

// Runs the command with `args`; events it emits go nowhere.
inline CommandAnswer run_command(const std::string& name, const strict_json::Value& args) {
  // Owned by the call, so that a reply that comes late still has somewhere to go.
  struct KeptReply final : commands::Reply {
    void resolve(const strict_json::Value& result) override { answer.result = result; }
    void reject(const std::string& message) override { answer.error = message; }
    CommandAnswer answer;
  };
  struct NoEvents final : commands::AppHandle {
    Result<void> emit(std::string_view, const strict_json::Value&) override { return {}; }
  };
  auto reply = std::make_shared<KeptReply>();
  commands::Call call{name, args, std::make_shared<NoEvents>(), reply};
  const auto start = Clock::now();
  reply->answer.handled = commands::invoke_handler(call);
  reply->answer.seconds = seconds_since(start);
  return reply->answer;
}

}  // namespace fw::bench
