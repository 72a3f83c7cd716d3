/*
 * Finds the settings file and moves Settings between it and memory. The folder comes from the
 * first usable source among the environment and the user database, and settings_path adds the
 * fixed tail. Loading parses the JSON text and then checks its shape with read_settings, while
 * saving runs the reverse through settings_to_json.
 */
#include "config/settings_file.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <teralith_common/try.hpp>

#include "base/atomic_file.hpp"
#include "base/text_file.hpp"

namespace fw::config {

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset, so an empty XDG_CONFIG_HOME lets HOME decide.
  if (!v || !*v) return std::nullopt;
  return std::filesystem::path(v);
}

std::optional<std::filesystem::path> home_from_user_database() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit; the buffer is then 16384 bytes.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry is reported as success with a null result, so both are tested.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
      !*found->pw_dir) {
    return std::nullopt;
  }
  // pw_dir points into buf, so it is copied into a path before buf goes away.
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> configuration_folder() {
  // A relative XDG_CONFIG_HOME is invalid by the convention that defines it.
  if (auto xdg = env_path("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) return *xdg;
  if (auto home = env_path("HOME")) return *home / ".config";
  if (auto home = home_from_user_database()) return *home / ".config";
  return std::nullopt;
}

// With HOME=/home/u and no XDG_CONFIG_HOME this gives /home/u/.config/quillstone/settings.json.
std::filesystem::path settings_path() {
  return configuration_folder().value_or(".") / "quillstone" / "settings.json";
}

Result<Settings> load_settings_from(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return default_settings();
  const auto text = FW_TRY(read_text_file(path));
  auto value = strict_json::parse(text);
  if (!value) return fail(value.error().to_string());
  auto settings = read_settings(*value);
  if (!settings) return fail(settings.error().to_string());
  return std::move(*settings);
}

Result<void> save_settings(const Settings& settings, const std::filesystem::path& path) {
  // A bare file name has no folder to create.
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail_os(ec.value());
  }
  return write_file_atomically(path, strict_json::write_pretty(settings_to_json(settings)));
}

}  // namespace fw::config
