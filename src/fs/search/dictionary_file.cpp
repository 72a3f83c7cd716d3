/*
 * Opens dictionary files and words the errors, which carry the file's path so that the user can
 * tell which one failed.
 */
#include "fs/search/dictionary_file.hpp"

#include <string>
#include <system_error>

namespace fw::fs::search {

Result<std::ifstream> open_dictionary_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::ifstream in;
  // A folder is ruled out before opening, and the error code keeps a failed check from throwing;
  // both end in the message below.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path);
  if (!in.is_open()) return fail("The Chinese word segmenter's dictionary file cannot be read: " + path.string());
  return in;
}

std::unexpected<Error> dictionary_damaged(const std::filesystem::path& path, size_t line) {
  return fail("The Chinese word segmenter's dictionary file is damaged: " + path.string() + " (line " +
              std::to_string(line) + ")");
}

}  // namespace fw::fs::search
