// File: an open descriptor owned together with the file system it came from, and the
// whole-buffer write, flush and close every writer needs.
//
// Thread safety: one File is used by one thread at a time.

#pragma once

#include <filesystem>
#include <span>
#include <utility>

#include "posix_file/file_system.hpp"

namespace posix_file {

class File {
 public:
  File() = default;
  File(FileSystem& fs, int fd, std::filesystem::path path) : fs_(&fs), fd_(fd), path_(std::move(path)) {}
  // Closes a file still open, ignoring the result: the owner either closed it and looked
  // at the result already, or is giving up on it after another failure.
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // One write call; may write fewer bytes.
  Result<size_t> write(std::span<const uint8_t> bytes);
  // Writes every byte, continuing after short writes.
  Result<void> write_all(std::span<const uint8_t> bytes);
  // fsync: the bytes written so far reach stable storage.
  Result<void> sync();
  // Closes now and reports the result; the descriptor is released either way.
  Result<void> close();

 private:
  Error with_path(Error error) const;

  FileSystem* fs_ = nullptr;
  int fd_ = -1;
  std::filesystem::path path_;
};

// Opens `path` through `fs`.
Result<File> open_file(FileSystem& fs, const std::filesystem::path& path, int flags, mode_t mode = 0);

}  // namespace posix_file
