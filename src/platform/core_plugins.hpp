// The framework's own plugins: "app" (package information), "path" (path arithmetic),
// "event" (listeners and page-sent events) and "window" (the window's title).
#pragma once

#include <memory>
#include <vector>

#include "context/app_context.hpp"
#include "platform/plugin.hpp"

namespace fw::platform {

std::vector<std::unique_ptr<Plugin>> core_plugins(const context::AppContext& context);

// Path arithmetic of the "path" plugin, exposed for tests.
std::string path_join(const std::vector<std::string>& parts);
std::optional<std::string> path_dirname(const std::string& path);
std::string path_normalize(const std::string& path);

}  // namespace fw::platform
