// Whole files, byte for byte: the Chinese Markdown pages in tests/backend/data/md-zh and
// the segmenter's dictionaries.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fw::fs::search {

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string md_zh_fixture(const std::string& name) {
  return read_whole_file(std::filesystem::path(FW_SOURCE_DIR) / "tests/backend/data/md-zh" / name);
}

}  // namespace fw::fs::search
