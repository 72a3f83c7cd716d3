/*
 * Passes whole-file replacement on to posix_file, through the kernel's file system or an installed
 * double, and turns its errors into fw errors.
 */
#include "base/atomic_file.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "posix_file/durable_write.hpp"

namespace fw {
namespace {

// Null stands for the kernel's file system, so nothing needs installing at start-up.
std::atomic<posix_file::FileSystem*> installed{nullptr};

}  // namespace

posix_file::FileSystem& file_system() {
  posix_file::FileSystem* fs = installed.load();
  return fs ? *fs : posix_file::system_file_system();
}

void set_file_system(posix_file::FileSystem* fs) { installed.store(fs); }

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   const AtomicWriteOptions& options) {
  posix_file::ReplaceOptions replace;
  replace.mode = options.mode;
  if (options.mtime && *options.mtime > 0) {
    replace.before_flush = [&](int fd) {
      // The access time is left as it is; the modification time gets whole seconds.
      const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*options.mtime), 0}};
      if (::futimens(fd, times) != 0 && options.on_mtime_failure) options.on_mtime_failure(os_error(errno));
    };
  }
  if (auto r = posix_file::replace_atomically(file_system(), target, posix_file::as_bytes(bytes), replace); !r) {
    return fail_os(r.error());
  }
  return {};
}

}  // namespace fw
