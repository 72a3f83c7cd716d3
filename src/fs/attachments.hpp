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

// Stores the decoded `data_base64` in the wiki folder's "_resources" under `file_name` (or
// the next free name) and gives "_resources/{stored name}". Fails with "Page path is not
// under wiki directory", "Invalid file name: {name}", "Base64 decode error: {message}" or
// the operating system's message. `wiki_dir` must lie inside the settings' wiki folder.
Result<std::string> save_resource(const std::string& wiki_dir, const std::string& page_path,
                                  const std::string& file_name, const std::string& data_base64);

// The file's bytes as Base64 text.
Result<std::string> read_binary_base64(const std::string& path);

// Replaces the file (created with its folders) with the decoded bytes, atomically; nothing
// is touched when the text does not decode.
Result<void> write_binary_base64(const std::string& path, const std::string& data_base64);

}  // namespace fw::fs
