// Names that come from outside the program (attachment names from the page, snapshot
// labels and paths, titles of imported notes) before they become file names: one name
// must stay one folder entry, and a relative path must stay below its folder.
//
// Thread safety: pure functions.
#pragma once

#include <string_view>

namespace fw::fs {

// Not empty, not "." or "..", and without "/", "\" or NUL.
bool is_plain_name(std::string_view name);

// One or more plain names joined by single "/" (no leading, trailing or doubled "/").
bool is_plain_relative_path(std::string_view path);

}  // namespace fw::fs
