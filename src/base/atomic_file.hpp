// Replacing a file's whole content so that a crash leaves the old content or the new,
// never a torn file.
//
// Invariants:
// (1) The target is never opened for writing: a reader sees the old bytes or the new.
// (2) The new bytes reach the device (fsync) before the rename publishes them.
// (3) After the rename the folder is flushed, so the new name survives a crash too.
// (4) A failure before the rename removes the temporary file and leaves the target as it was.
//
// Thread safety: calls on different targets are independent; two concurrent calls on one
// target both succeed and the later rename wins.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace fw {

struct AtomicWriteOptions {
  // Permission bits of the new file (the process's file-creation mask is not applied).
  mode_t mode = 0600;
  // Seconds since the epoch given to the file before it is published; ignored when not above 0.
  std::optional<int64_t> mtime;
  // Called when setting `mtime` fails; the write goes on regardless.
  std::function<void(const Error&)> on_mtime_failure;
};

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   const AtomicWriteOptions& options = {});

// fsync, retried when interrupted.
int fsync_retrying(int fd);

// Flushes a folder's entries (after a rename into it). Some file systems refuse to sync a
// folder; that refusal is not an error of the caller's write, so it is ignored.
void fsync_folder(const std::filesystem::path& folder);

// ".tmp" followed by six random letters and digits.
std::string temporary_name();

}  // namespace fw
