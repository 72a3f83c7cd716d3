#include "fs/reader.hpp"

#include "base/text_file.hpp"
#include "fs/path_text.hpp"

namespace fw::fs::reader {

std::string display_name_for(std::string_view path) {
  const auto name = path_text::file_name(to_lossy_utf8(path));
  if (!name) return "";
  if (*name == "index.md") {
    if (const auto up = path_text::parent(path)) {
      if (const auto folder = path_text::file_name(*up)) return *folder;
    }
  }
  if (name->ends_with(".md")) return name->substr(0, name->size() - 3);
  return *name;
}

Result<std::string> read_file(const std::filesystem::path& path) { return read_text_file(path); }

}  // namespace fw::fs::reader
