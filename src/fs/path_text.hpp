// Paths as the web interface sends and receives them: UTF-8 texts with "/" between
// components. Results name paths the way the caller wrote them, so these work on the text
// (components split at "/", empty and "." components ignored) and never touch the disk.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::fs::path_text {

// `base` then `name` with one "/" between them; an absolute `name` replaces `base`.
std::string join(std::string_view base, std::string_view name);

// The last component, or none when the path ends in ".." or has no component (a root).
std::optional<std::string> file_name(std::string_view path);

// The same component as a view into `path`, for callers that only look at it.
std::optional<std::string_view> last_component(std::string_view path);

// The path without its last component ("/" for "/a", "" for "a"); none for a root or "".
std::optional<std::string> parent(std::string_view path);

// A name split at its last ".": ("archive.tar", "gz"). A name whose only "." is its first
// character (".gitignore") has no extension.
struct StemAndExtension {
  std::string stem;
  std::optional<std::string> extension;
};
StemAndExtension split_extension(std::string_view name);

// Whether the extension of the path's last component is exactly "md".
bool has_md_extension(std::string_view path);

// `path` relative to `base`, decided on whole components ("a/b.md" for "/w/a/b.md" under
// "/w"); none when `path` does not lie under `base`. A path equal to `base` gives "".
std::optional<std::string> relative_to(std::string_view path, std::string_view base);

}  // namespace fw::fs::path_text
