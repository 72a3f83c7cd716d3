// The plugins that need the desktop: the link opener and the native dialogs.
#pragma once

#include <memory>

#include "platform/plugin.hpp"

namespace fw::platform::gtk {

// "opener": open_url hands http(s), mailto and tel links to the system's default handler;
// reveal_item_in_dir shows files of the wiki folder in the file manager.
std::unique_ptr<Plugin> make_opener_plugin();

// "dialog": open and save pickers and message boxes, shown without blocking the main loop.
std::unique_ptr<Plugin> make_dialog_plugin();

// The schemes a link may be opened with.
bool is_openable_url(std::string_view url);

}  // namespace fw::platform::gtk
