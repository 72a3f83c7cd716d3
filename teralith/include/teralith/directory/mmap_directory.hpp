// MmapDirectory: the Directory over a real folder.
//
// Files are read through shared read-only memory maps, reused while any reader still
// holds them (the cache keeps weak references only); new files are written through a
// plain file writer whose terminate syncs the file to stable storage; atomic writes go
// through a ".tmp" file in the same folder, synced and renamed over the target (the
// folder is left to sync_directory); locks
// are exclusive flock(2) locks on lock files opened with O_NOFOLLOW, so two acquisitions
// conflict whether they come from two processes or from one.
//
// Files are opened, written, synced, renamed and removed through a posix_file file
// system: the kernel's, or a test double that fails chosen calls or simulates a crash.
//
// Thread safety: a cheap shared handle; every operation may run on any thread.

#pragma once

#include <filesystem>
#include <memory>

#include "posix_file/file_system.hpp"
#include "teralith/directory/directory.hpp"

namespace teralith {

class MmapDirectory final : public Directory {
 public:
  // Opens a folder (absolute, or relative to the working folder). Without `fs`, files are
  // written through the kernel's file system.
  static std::expected<MmapDirectory, OpenDirectoryError> open(const std::filesystem::path& path,
                                                               std::shared_ptr<posix_file::FileSystem> fs = nullptr);

  // The canonical absolute path of the folder.
  const std::filesystem::path& root() const;

  std::unique_ptr<Directory> box_clone() const override { return std::make_unique<MmapDirectory>(*this); }
  std::string debug() const override;
  std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const override;
  std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const override;
  std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const override;
  std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& path) const override;
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const std::filesystem::path& path) const override;
  common::IoResult<void> atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const override;
  common::IoResult<void> sync_directory() const override;
  std::expected<DirectoryLock, LockError> acquire_lock(const Lock& lock) const override;
  Result<WatchHandle> watch(WatchCallback callback) const override;

  // Number of files whose map is currently alive in the cache (for tests).
  size_t num_cached_maps() const;

 private:
  struct Inner;
  explicit MmapDirectory(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace teralith
