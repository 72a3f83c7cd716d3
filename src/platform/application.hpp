// The window framework's surface, free of any toolkit type: plugins and the command handler
// go in, the window with its web view and the event loop come out.
//
// Thread safety: build and run on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "commands/call.hpp"
#include "context/app_context.hpp"
#include "platform/plugin.hpp"

namespace fw::platform {

using InvokeHandler = std::function<bool(commands::Call&)>;

class Application {
 public:
  Application(context::AppContext context, std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler handler);

  const context::AppContext& context() const { return context_; }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

  // Routes one call from the page of `window`: plugin commands are checked against the
  // permission set first; the program's own commands go to the handler. Every call is
  // answered, with "Command {} not found" when nothing takes it.
  void route(commands::Call& call, std::string_view window) const;

 private:
  context::AppContext context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler handler_;
};

class ApplicationBuilder {
 public:
  ApplicationBuilder& plugin(std::unique_ptr<Plugin> p);
  ApplicationBuilder& invoke_handler(InvokeHandler handler);
  // The application, with the framework's own plugins before the ones added here. The
  // toolkit layer runs it (platform/gtk/gtk_application.hpp).
  Application build(context::AppContext context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler handler_;
};

}  // namespace fw::platform
