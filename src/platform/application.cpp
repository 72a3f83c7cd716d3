/*
 * Assembles the plugins and the command handler into an application and sends each call to
 * whichever of them takes it. The builder collects plugins and the handler until build moves them
 * into the application; from then on route only reads them.
 */
#include "platform/application.hpp"

#include "platform/core_plugins.hpp"

namespace fw::platform {

Application::Application(context::AppContext context, std::vector<std::unique_ptr<Plugin>> plugins,
                         InvokeHandler handler)
    : context_(std::move(context)), plugins_(std::move(plugins)), handler_(std::move(handler)) {}

void Application::route(commands::Call& call, std::string_view window) const {
  const std::string_view name = call.command;
  if (name.starts_with("plugin:")) {
    const auto bar = name.find('|');
    // "plugin:event|listen" has its bar at 12, so the plugin is the 5 characters from 7, "event",
    // and the command is "listen". Without a bar both are empty.
    const std::string_view plugin = name.substr(7, bar == std::string_view::npos ? 0 : bar - 7);
    const std::string_view command = bar == std::string_view::npos ? "" : name.substr(bar + 1);
    if (!context_.permissions.allows(window, name)) {
      call.reply->reject(std::string(plugin) + "." + std::string(command) + " not allowed on window \"" +
                         std::string(window) + "\": the command is not in its permission set");
      return;
    }
    for (const auto& p : plugins_) {
      // A plugin that returns false has not answered, so the search goes on and may end in the
      // rejection below.
      if (p->name() == plugin && p->handle(command, call, context_)) return;
    }
  } else if (handler_ && handler_(call)) {
    return;
  }
  call.reply->reject("Command " + std::string(name) + " not found");
}

ApplicationBuilder& ApplicationBuilder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

// Moves the collected plugins and handler out, so a builder serves for one build.
Application ApplicationBuilder::build(context::AppContext context) {
  // The framework's own plugins come first, as the page's bridge relies on them.
  std::vector<std::unique_ptr<Plugin>> all = core_plugins(context);
  for (auto& p : plugins_) all.push_back(std::move(p));
  // The context is moved only here, after core_plugins has read it.
  return Application(std::move(context), std::move(all), std::move(handler_));
}

}  // namespace fw::platform
