// Attachments under the wiki's "_resources" folder, and files moved as Base64 text.
//
// Thread safety: no state. Two writers choosing a name at the same moment get different
// names: a file is only ever created, never opened when it exists.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fw::fs {

// Stores `bytes` in `folder` (created with its parents) under `name`, or when that is taken
// under "{stem}-{n}.{extension}" with n = 2, 3, …, and gives the name used. Never replaces
// or writes through an existing entry; a failed write leaves no file behind.
// REQUIRES: `name` is a plain name (fs/names.hpp).
Result<std::string> write_unique_file(const std::filesystem::path& folder, const std::string& name,
                                      std::string_view bytes);

}  // namespace fw::fs
