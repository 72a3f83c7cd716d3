// Writing whole files so that a crash or a failed call never leaves a torn one.
//
// replace_atomically invariants:
// (1) The target is never opened for writing: a reader sees the old bytes or the new.
// (2) The new bytes reach the device (fsync) before the rename publishes them.
// (3) After the rename the folder is flushed, so the new name survives a crash too
//     (unless the caller flushes the folder itself, after more changes).
// (4) A failure before the rename removes the temporary file and leaves the target as it
//     was; any failure is reported, so a caller never takes unflushed bytes for saved.
//
// Thread safety: calls on different targets are independent; two concurrent calls on one
// target both succeed and the later rename wins.

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "posix_file/file.hpp"
#include "posix_file/file_system.hpp"

namespace posix_file {

struct ReplaceOptions {
  // Permission bits of the new file. Unset: 0666 less the process's creation mask, as
  // open(2) makes them. Set: exactly these bits (the temporary file is created 0600 and
  // changed before it is published, so a secret is never readable by others meanwhile).
  std::optional<mode_t> mode;
  // Runs on the complete temporary file before it is flushed (to set its times, say).
  std::function<void(int fd)> before_flush;
  // Off for callers that flush the folder themselves once they have made every change in
  // it that must become durable together.
  bool sync_folder = true;
};

Result<void> replace_atomically(FileSystem& fs, const std::filesystem::path& target, std::span<const uint8_t> bytes,
                                const ReplaceOptions& options = {});

// Creates `path` exclusively (never opening an existing entry or following a link) with
// `mode` less the creation mask, writes `bytes` and flushes them. A failure removes the
// file again; EEXIST when the name is taken.
Result<void> write_new_file(FileSystem& fs, const std::filesystem::path& path, std::span<const uint8_t> bytes,
                            mode_t mode = 0666);

// Flushes a folder's entries (creations, renames and removals in it).
Result<void> sync_folder(FileSystem& fs, const std::filesystem::path& folder);

// ".tmp" followed by six random letters and digits.
std::string temporary_name();

inline std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace posix_file
