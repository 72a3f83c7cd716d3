// Replacing a file's whole content so that a crash leaves the old content or the new,
// never a torn file (the protocol and its invariants: posix_file/durable_write.hpp).
//
// The back end writes its files through one file system, the kernel's unless a test has
// installed a double that fails chosen calls or simulates a crash.
//
// Thread safety: calls on different targets are independent; two concurrent calls on one
// target both succeed and the later rename wins. Replacing the file system while
// commands run is not allowed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "posix_file/file_system.hpp"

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

// The file system the back end writes through.
posix_file::FileSystem& file_system();
// Installs `fs` (not owned; nullptr restores the kernel's). For tests.
void set_file_system(posix_file::FileSystem* fs);

// A failed file-system call as the interface shows it: "<description> (os error N)".
inline Error os_error(const posix_file::Error& e) { return os_error(e.code); }
inline std::unexpected<Error> fail_os(const posix_file::Error& e) { return std::unexpected(os_error(e)); }

}  // namespace fw
