// Opening the segmenter's dictionary files, and the errors that name a file the segmenter
// cannot use.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <fstream>

#include "base/error.hpp"

namespace fw::fs::search {

// The file at `path` opened for reading; a missing file, a folder or an unreadable file is
// an error naming it.
Result<std::ifstream> open_dictionary_file(const std::filesystem::path& path);

// The file at `path` holds something at `line` (1-based; 0: the file as a whole) that the
// segmenter cannot use.
std::unexpected<Error> dictionary_damaged(const std::filesystem::path& path, size_t line);

}  // namespace fw::fs::search
