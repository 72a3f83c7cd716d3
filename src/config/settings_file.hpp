// Where the settings live and how the file is read and written.
//
// Thread safety: no shared state; the file is written by atomic replacement, so a reader
// running at the same time as a writer reads the old or the new file whole.
#pragma once

#include <filesystem>

#include "base/error.hpp"
#include "config/settings.hpp"

namespace fw::config {

// The user's configuration folder: $XDG_CONFIG_HOME (when absolute), else $HOME/.config,
// else the user database's home + "/.config", else none.
std::optional<std::filesystem::path> configuration_folder();

// <configuration folder or ".">/quillstone/settings.json. Never fails, never touches the disk.
std::filesystem::path settings_path();

// The settings stored at `path`, or the defaults when there is no file there. Errors carry
// the operating system's text or the JSON reader's message with its position.
Result<Settings> load_settings_from(const std::filesystem::path& path);

// Writes the settings as indented JSON, replacing the file atomically, readable and writable
// by its owner only. Creates the missing folders first.
Result<void> save_settings(const Settings& settings, const std::filesystem::path& path);

}  // namespace fw::config
