// One command call from the page, as the platform layer hands it to the dispatcher.
//
// Thread safety: a Reply may be answered from any thread, exactly once. An AppHandle may
// emit from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <strict_json/json.hpp>

#include "base/error.hpp"

namespace fw::commands {

// What the bodies can reach of the running application.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Delivers an event to every window of the page. Fails only when no window can receive it.
  virtual Result<void> emit(std::string_view event, const strict_json::Value& payload) = 0;
};

class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(const strict_json::Value& result) = 0;
  virtual void reject(const std::string& message) = 0;
};

// The arguments of a call: a JSON object, or raw bytes when the page sent a binary payload.
struct RawBytes {
  std::string bytes;
};
using Payload = std::variant<strict_json::Value, RawBytes>;

// Answers the reply from a result: resolved with the value, or rejected with the error's
// message text.
void answer(Reply& reply, const Result<strict_json::Value>& result);

struct Call {
  std::string command;
  Payload args;
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<Reply> reply;
};

}  // namespace fw::commands
