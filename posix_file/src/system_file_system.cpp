#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix_file/file_system.hpp"

namespace posix_file {
namespace {

std::unexpected<Error> failed(Op op, const std::filesystem::path& path = {}) {
  return std::unexpected(Error{errno, op, path});
}

class SystemFileSystem final : public FileSystem {
 public:
  Result<int> open(const std::filesystem::path& path, int flags, mode_t mode) override {
    for (;;) {
      const int fd = ::open(path.c_str(), flags, mode);
      if (fd >= 0) return fd;
      if (errno != EINTR) return failed(Op::open, path);
    }
  }

  Result<size_t> write(int fd, std::span<const uint8_t> bytes) override {
    for (;;) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return failed(Op::write);
    }
  }

  Result<void> fsync(int fd) override {
    while (::fsync(fd) != 0) {
      if (errno != EINTR) return failed(Op::fsync);
    }
    return {};
  }

  Result<void> close(int fd) override {
    // Linux releases the descriptor even when close is interrupted: retrying could close
    // a descriptor another thread has just been given.
    if (::close(fd) != 0 && errno != EINTR) return failed(Op::close);
    return {};
  }

  Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return failed(Op::rename, from);
    return {};
  }

  Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return failed(Op::rename, from);
    // This file system cannot refuse a replacement in the rename itself: check first. A
    // target created between the check and the rename would be replaced.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return std::unexpected(Error{EEXIST, Op::rename, from});
    return rename(from, to);
  }

  Result<void> unlink(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0) return failed(Op::unlink, path);
    return {};
  }
};

}  // namespace

std::string Error::message() const {
  // strerror_r's GNU form may return a static text instead of filling the buffer.
  char buf[256];
  return strerror_r(code, buf, sizeof buf);
}

FileSystem& system_file_system() {
  static SystemFileSystem fs;
  return fs;
}

}  // namespace posix_file
