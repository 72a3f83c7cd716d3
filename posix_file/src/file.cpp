/*
 * Ties an open descriptor to the file system that opened it and to its path, so that the
 * descriptor is closed once and failures name their file. Once closed or moved from, an object
 * holds -1.
 */
#include "posix_file/file.hpp"

#include <cerrno>

namespace posix_file {

File::~File() {
  if (is_open()) (void)fs_->close(fd_);
}

File::File(File&& other) noexcept
    : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The old descriptor must be closed through the old fs_, before both are overwritten.
    if (is_open()) (void)fs_->close(fd_);
    fs_ = other.fs_;
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

// The system's write, fsync and close get only a descriptor, so their errors arrive without a
// path.
Error File::with_path(Error error) const {
  if (error.path.empty()) error.path = path_;
  return error;
}

Result<size_t> File::write(std::span<const uint8_t> bytes) {
  auto n = fs_->write(fd_, bytes);
  if (!n) return std::unexpected(with_path(n.error()));
  return n;
}

Result<void> File::write_all(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    auto n = write(bytes);
    if (!n) return std::unexpected(n.error());
    // write(2) gives 0 for a non-empty buffer only when something is badly wrong; going
    // round again would never end.
    if (*n == 0) return std::unexpected(Error{EIO, Op::write, path_});
    bytes = bytes.subspan(std::min(*n, bytes.size()));
  }
  return {};
}

Result<void> File::sync() {
  if (auto r = fs_->fsync(fd_); !r) return std::unexpected(with_path(r.error()));
  return {};
}

Result<void> File::close() {
  // fd_ is -1 before the outcome is known, so a failed close is not repeated by the destructor.
  if (auto r = fs_->close(std::exchange(fd_, -1)); !r) return std::unexpected(with_path(r.error()));
  return {};
}

Result<File> open_file(FileSystem& fs, const std::filesystem::path& path, int flags, mode_t mode) {
  auto fd = fs.open(path, flags, mode);
  if (!fd) return std::unexpected(fd.error());
  return File(fs, *fd, path);
}

}  // namespace posix_file
