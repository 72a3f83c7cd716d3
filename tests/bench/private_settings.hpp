// For the benchmarks that run the program's commands on a real wiki folder: the commands
// accept only paths inside the wiki folder named in the settings.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <strict_json/json.hpp>

namespace fw::bench {

// A private configuration folder (made from the mkdtemp pattern `name_template`, and set as
// XDG_CONFIG_HOME) whose settings name `wiki` as the wiki folder. The caller removes it.
inline std::filesystem::path private_settings(const std::filesystem::path& wiki, std::string name_template) {
  using Json = strict_json::Value;
  const std::filesystem::path home = ::mkdtemp(name_template.data());
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  Json s = Json::object();
  s.set("active_provider", Json("none"));
  s.set("wiki_dir", Json(wiki.string()));
  s.set("providers", Json::object());
  std::filesystem::create_directories(home / "quillstone");
  std::ofstream(home / "quillstone" / "settings.json") << strict_json::write_pretty(s);
  return home;
}

}  // namespace fw::bench
