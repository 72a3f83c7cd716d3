// Reading a whole file as UTF-8 text, with the error texts the interface shows.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace fw {

// Fails with the operating system's text ("Is a directory (os error 21)" for a folder) or,
// for bytes that are not UTF-8, "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

// Reads the entry `name` of the open folder `folder_fd` whole into `out`, replacing what it
// held and keeping its room: a walk that holds the folder open spares the kernel the lookup
// of every folder on the way to each file, and reading every file into one buffer spares an
// allocation and a copy per file. With `short_read_ends`, a read that fills less than the
// room asked for is taken as the file's end (true of regular files on local disks only).
// Fails with the operating system's text; `out` then holds nothing of meaning.
Result<void> read_file_at_into(int folder_fd, const char* name, bool short_read_ends, std::string& out);

// The whole file as bytes.
Result<std::string> read_binary_file(const std::filesystem::path& path);

bool is_valid_utf8(std::string_view bytes);

// The bytes as text, each maximal invalid UTF-8 subsequence replaced by one U+FFFD (file
// names read from the disk may hold any bytes).
std::string to_lossy_utf8(std::string_view bytes);

}  // namespace fw
