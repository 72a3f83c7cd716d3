// Directory: the only way the engine touches its index folder.
//
// Whole files are read as immutable byte sources, new files are written once through a
// writer that must be terminated, small files (the meta file and the managed-file list)
// are read whole and replaced atomically, lock files coordinate writers and readers, and
// a callback can be registered that runs whenever the meta file changes.
//
// Every path is relative to the index folder and comes from the engine itself.
//
// Thread safety: implementations are safe to share and to call from several threads at
// once; copies made with box_clone share the directory's state.

#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "teralith/directory/directory_error.hpp"
#include "teralith/directory/watch.hpp"
#include "teralith/error.hpp"
#include "teralith_common/file_slice.hpp"
#include "teralith_common/write.hpp"

namespace teralith {

// What open_write returns: a buffered writer (8,192 bytes) over the file's terminating
// writer. The file is complete only once the writer has been terminated.
using WritePtr = std::unique_ptr<common::BufWriter>;

// One lock file.
struct Lock {
  std::filesystem::path filepath;
  bool is_blocking = false;  // wait for the lock (true) or fail at once when held (false)
};

// Held by the index writer for its whole life; tried once.
const Lock& index_writer_lock();
// Held while a reader loads the meta file and while garbage collection decides; waited for.
const Lock& meta_lock();

// An acquired lock; destroying it releases the lock.
class DirectoryLock {
 public:
  class Guard {
   public:
    virtual ~Guard() = default;
  };
  DirectoryLock() = default;
  explicit DirectoryLock(std::unique_ptr<Guard> guard) : guard_(std::move(guard)) {}
  bool is_held() const { return guard_ != nullptr; }
  void release() { guard_.reset(); }

 private:
  std::unique_ptr<Guard> guard_;
};

class Directory {
 public:
  virtual ~Directory() = default;

  // A new handle of the same kind sharing this directory's state.
  virtual std::unique_ptr<Directory> box_clone() const = 0;
  virtual std::string debug() const = 0;

  virtual std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const = 0;
  // Default: get_file_handle, then a slice over the whole handle.
  virtual std::expected<common::FileSlice, OpenReadError> open_read(const std::filesystem::path& path) const;
  virtual std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const = 0;
  virtual std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const = 0;
  // Creates the file exclusively: an existing file gives FileAlreadyExists.
  virtual std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& path) const = 0;
  virtual std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const std::filesystem::path& path) const = 0;
  // Replaces the file in one step (readers see the old or the new content, never a mix).
  virtual common::IoResult<void> atomic_write(const std::filesystem::path& path,
                                              std::span<const uint8_t> data) const = 0;
  // Makes the folder's entries (creations, renames, deletions) durable.
  virtual common::IoResult<void> sync_directory() const = 0;
  virtual std::expected<DirectoryLock, LockError> acquire_lock(const Lock& lock) const = 0;
  virtual Result<WatchHandle> watch(WatchCallback callback) const = 0;
};

}  // namespace teralith
