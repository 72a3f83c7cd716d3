// A plugin of the window framework: a page script that runs before the application script,
// and commands the page calls as "plugin:<name>|<command>".
//
// Thread safety: `handle` is called on the main thread; the plugin may answer the call's
// reply later from any thread.
#pragma once

#include <string_view>

#include "commands/call.hpp"
#include "context/app_context.hpp"

namespace fw::platform {

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual std::string_view page_script() const { return {}; }
  // Answers the call and returns true, or returns false for a command it does not have.
  virtual bool handle(std::string_view command, commands::Call& call, const context::AppContext& context) = 0;
};

}  // namespace fw::platform
