#include "fs/reader.hpp"

#include "base/text_file.hpp"
#include "fs/path_text.hpp"

namespace fw::fs::reader {

// Components are cut at "/" before the bytes are made valid text: an invalid sequence ends at
// any ASCII byte, so this gives what cutting the converted path would.
std::string display_name_for(std::string_view path) {
  const auto name = path_text::last_component(path);
  if (!name) return "";
  if (*name == "index.md") {
    const auto before = path.substr(0, static_cast<size_t>(name->data() - path.data()));
    if (const auto folder = path_text::last_component(before)) return to_lossy_utf8(*folder);
  }
  if (name->ends_with(".md")) return to_lossy_utf8(name->substr(0, name->size() - 3));
  return to_lossy_utf8(*name);
}

Result<std::string> read_file(const std::filesystem::path& path) { return read_text_file(path); }

}  // namespace fw::fs::reader
