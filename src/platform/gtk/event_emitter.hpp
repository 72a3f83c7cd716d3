// Back-end events reach the page by a call of its bridge's dispatcher on the main loop.
#pragma once

#include <memory>

#include "commands/call.hpp"

namespace fw::platform::gtk {

std::shared_ptr<commands::AppHandle> make_app_handle();

// The script that hands one event to the page.
std::string event_script(std::string_view event, const strict_json::Value& payload);

}  // namespace fw::platform::gtk
