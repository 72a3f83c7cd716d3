/*
 * Implements Directory on a real folder, with reads served from memory maps. Opening a file goes
 * through a cache of weak references, so readers of the same file share one map, which is unmapped
 * once the last view is dropped. New files are written through a buffer over SafeFileWriter, small
 * files are replaced atomically, and locks are flocks on files in the folder. Changes to names,
 * such as new files and renames, are durable only after sync_directory. The cache, watcher and
 * file system live in one shared Inner.
 */
#include "teralith/directory/mmap_directory.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "posix_file/durable_write.hpp"
#include "posix_file/file.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/log.hpp"

namespace teralith {
namespace {

using common::IoError;
using common::IoErrorKind;
using common::IoResult;

constexpr std::string_view kMmapDirectoryLog = "teralith::directory::mmap_directory";

// One whole file mapped read-only; unmapped when the last view of it goes.
class MmapArc {
 public:
  MmapArc(void* addr, size_t len) : addr_(addr), len_(len) {}
  ~MmapArc() { ::munmap(addr_, len_); }
  // Not copyable: a second owner of the same address would unmap it twice.
  MmapArc(const MmapArc&) = delete;
  MmapArc& operator=(const MmapArc&) = delete;
  std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(addr_), len_}; }

 private:
  void* addr_;
  size_t len_;
};

using posix_file::File;

IoError io_error(const posix_file::Error& error) { return IoError::from_errno(error.code); }

// The file writer of the directory: terminate forces the bytes to stable storage.
class SafeFileWriter final : public common::TerminatingWrite {
 public:
  explicit SafeFileWriter(File file) : file_(std::move(file)) {}
  // May write fewer bytes than given; the count tells the caller how many are left to send.
  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    auto n = file_.write(bytes);
    if (!n) return std::unexpected(io_error(n.error()));
    return *n;
  }
  // Nothing is buffered in this class, so there is nothing to pass on. Bytes reach stable storage
  // only in terminate_ref.
  IoResult<void> flush() override { return {}; }
  IoResult<void> terminate_ref() override {
    // Sync comes before close because it needs the open descriptor. The file counts as finished
    // only if both succeed.
    auto done = file_.sync();
    if (done) done = file_.close();
    if (!done) return std::unexpected(io_error(done.error()));
    return {};
  }

 private:
  File file_;
};

class FileLockGuard final : public DirectoryLock::Guard {
 public:
  FileLockGuard(std::filesystem::path relative, File file) : relative_(std::move(relative)), file_(std::move(file)) {}
  // Closing the file releases the flock; the lock file itself stays.
  ~FileLockGuard() override {
    // Logged while the lock is still held: file_ is destroyed, and so closed, after this body has
    // run.
    common::log_debug(kMmapDirectoryLog, [&] { return "Releasing lock " + common::debug_path(relative_); });
  }

 private:
  std::filesystem::path relative_;
  File file_;
};

}  // namespace

// The locks are never destroyed: a reader's reload thread may take the meta lock while the
// process exits.
const Lock& index_writer_lock() {
  // Not blocking: a second attempt to take this lock fails at once with LockBusy.
  static const auto* lock = new Lock{".teralith-writer.lock", false};
  return *lock;
}

const Lock& meta_lock() {
  // Blocking: acquire_lock waits until the current holder lets go.
  static const auto* lock = new Lock{".teralith-meta.lock", true};
  return *lock;
}

// Default for directories that provide just get_file_handle: the slice covers the whole handle.
std::expected<common::FileSlice, OpenReadError> Directory::open_read(const std::filesystem::path& path) const {
  auto handle = get_file_handle(path);
  if (!handle) return std::unexpected(handle.error());
  return common::FileSlice(std::move(*handle));
}

// Members are initialised in the order declared, so root must stay ahead of watcher, whose path is
// built from it. The parameter r cannot be used there, as it has already been moved from.
struct MmapDirectory::Inner {
  Inner(std::filesystem::path r, std::shared_ptr<posix_file::FileSystem> f)
      : root(std::move(r)), fs(std::move(f)), watcher(root / "meta.json") {}
  std::filesystem::path root;
  std::shared_ptr<posix_file::FileSystem> fs;
  std::mutex cache_mutex;
  // Weak references, so the cache alone does not keep a file mapped. cache_mutex guards the map.
  std::unordered_map<std::string, std::weak_ptr<const MmapArc>> cache;
  mutable FileWatcher watcher;
};

std::expected<MmapDirectory, OpenDirectoryError> MmapDirectory::open(const std::filesystem::path& path,
                                                                    std::shared_ptr<posix_file::FileSystem> fs) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(OpenDirectoryError::does_not_exist(path));
  std::error_code ec;
  // Resolves symlinks and gives an absolute path, so a later change of the working directory does
  // not move the root.
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(OpenDirectoryError::io_error(IoError::from_errno(ec.value()), path));
  if (!std::filesystem::is_directory(canonical, ec)) return std::unexpected(OpenDirectoryError::not_a_directory(path));
  // Without a given file system the system one is used. It is not owned here, hence the deleter
  // that does nothing.
  if (!fs) fs = std::shared_ptr<posix_file::FileSystem>(&posix_file::system_file_system(), [](auto*) {});
  return MmapDirectory(std::make_shared<Inner>(std::move(canonical), std::move(fs)));
}

const std::filesystem::path& MmapDirectory::root() const { return inner_->root; }

std::string MmapDirectory::debug() const { return "MmapDirectory(" + common::debug_path(inner_->root) + ")"; }

// Returns the cached map if a view of it is still alive, otherwise opens and maps the file. Errors
// carry the full path here, while the other calls report the path as the caller gave it.
std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> MmapDirectory::get_file_handle(
    const std::filesystem::path& path) const {
  common::log_debug(kMmapDirectoryLog, [&] { return "Open Read " + common::debug_path(path); });
  const std::filesystem::path full = inner_->root / path;
  auto as_handle = [](heldbytes::HeldBytes bytes) -> std::shared_ptr<const common::FileHandle> {
    return std::make_shared<const common::HeldBytesFile>(std::move(bytes));
  };
  // Held while the file is opened and mapped, so two threads opening one file share a map.
  std::lock_guard lock(inner_->cache_mutex);
  auto it = inner_->cache.find(full.native());
  if (it != inner_->cache.end()) {
    // lock() either gives a strong reference or fails, so the map cannot be unmapped between the
    // check and its use.
    if (auto arc = it->second.lock()) return as_handle(heldbytes::HeldBytes(arc, arc->bytes()));
    inner_->cache.erase(it);
  }
  auto file = posix_file::open_file(*inner_->fs, full, O_RDONLY | O_CLOEXEC);
  if (!file) {
    if (file.error().code == ENOENT) return std::unexpected(OpenReadError::file_does_not_exist(full));
    return std::unexpected(OpenReadError::io_error(io_error(file.error()), full));
  }
  struct stat st;
  if (::fstat(file->fd(), &st) != 0) return std::unexpected(OpenReadError::io_error(IoError::from_errno(errno), full));
  // mmap refuses a length of zero, so an empty file gets an empty handle and no cache entry.
  if (st.st_size == 0) return as_handle(heldbytes::HeldBytes::empty());
  // The map outlives the descriptor: it stays valid after file is closed on return.
  void* addr = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, file->fd(), 0);
  if (addr == MAP_FAILED) return std::unexpected(OpenReadError::io_error(IoError::from_errno(errno), full));
  auto arc = std::make_shared<const MmapArc>(addr, static_cast<size_t>(st.st_size));
  inner_->cache[full.native()] = arc;
  // The handle holds the strong reference; once all such holders are gone, the cache entry
  // expires.
  return as_handle(heldbytes::HeldBytes(arc, arc->bytes()));
}

size_t MmapDirectory::num_cached_maps() const {
  std::lock_guard lock(inner_->cache_mutex);
  size_t n = 0;
  // Entries whose map is gone remain until their path is opened again, so the live ones are
  // counted instead of taking the map's size.
  for (const auto& [path, weak] : inner_->cache) n += !weak.expired();
  return n;
}

std::expected<void, DeleteError> MmapDirectory::delete_file(const std::filesystem::path& path) const {
  const std::filesystem::path full = inner_->root / path;
  // On POSIX systems an unlinked file's data remains while it is mapped, so views opened earlier
  // can still be read.
  if (auto r = inner_->fs->unlink(full); !r) {
    if (r.error().code == ENOENT) return std::unexpected(DeleteError::file_does_not_exist(path));
    return std::unexpected(DeleteError::io_error(io_error(r.error()), path));
  }
  return {};
}

std::expected<bool, OpenReadError> MmapDirectory::exists(const std::filesystem::path& path) const {
  const std::filesystem::path full = inner_->root / path;
  struct stat st;
  if (::stat(full.c_str(), &st) == 0) return true;
  // Only ENOENT means "no"; other failures are returned as errors, since they leave the answer
  // unknown.
  if (errno == ENOENT) return false;
  return std::unexpected(OpenReadError::io_error(IoError::from_errno(errno), path));
}

std::expected<WritePtr, OpenWriteError> MmapDirectory::open_write(const std::filesystem::path& path) const {
  common::log_debug(kMmapDirectoryLog, [&] { return "Open Write " + common::debug_path(path); });
  const std::filesystem::path full = inner_->root / path;
  // O_EXCL makes creation fail if the name is taken, so an existing file, which readers may have
  // mapped, is not truncated or overwritten.
  auto file = posix_file::open_file(*inner_->fs, full, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (!file) {
    if (file.error().code == EEXIST) return std::unexpected(OpenWriteError::file_already_exists(path));
    return std::unexpected(OpenWriteError::io_error(io_error(file.error()), path));
  }
  return std::make_unique<common::BufWriter>(std::make_unique<SafeFileWriter>(std::move(*file)));
}

// Reads the file into memory without using the map cache, so the result is a copy of its own. An
// empty file gives an empty vector, not an error.
std::expected<std::vector<uint8_t>, OpenReadError> MmapDirectory::atomic_read(const std::filesystem::path& path) const {
  const std::filesystem::path full = inner_->root / path;
  auto file = posix_file::open_file(*inner_->fs, full, O_RDONLY | O_CLOEXEC);
  if (!file) {
    if (file.error().code == ENOENT) return std::unexpected(OpenReadError::file_does_not_exist(path));
    return std::unexpected(OpenReadError::io_error(io_error(file.error()), path));
  }
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  while (true) {
    const ssize_t n = ::read(file->fd(), buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any bytes arrived; simply try again.
      if (errno == EINTR) continue;
      return std::unexpected(OpenReadError::io_error(IoError::from_errno(errno), path));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

IoResult<void> MmapDirectory::atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const {
  common::log_debug(kMmapDirectoryLog, [&] { return "Atomic Write " + common::debug_path(path); });
  const std::filesystem::path full = inner_->root / path;
  const std::filesystem::path parent = full.parent_path();
  if (parent.empty()) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "Path " + common::debug_path(full) + " does not have parent directory."));
  }
  // The folder is not flushed here: the meta file's writer flushes it once the rename is
  // done, and the managed list's name needs it only once.
  posix_file::ReplaceOptions options;
  // Until sync_directory runs, a crash may bring the old content back under this name, so callers
  // that need the new one to last must sync afterwards.
  options.sync_folder = false;
  auto r = posix_file::replace_atomically(*inner_->fs, full, data, options);
  if (!r) {
    const posix_file::Error& e = r.error();
    // A failure in the write step is reported along with the path it concerned; other steps give
    // the error code alone.
    return std::unexpected(e.op == posix_file::Op::write ? IoError::from_errno(e.code, e.path.native()) : io_error(e));
  }
  return {};
}

IoResult<void> MmapDirectory::sync_directory() const {
  if (auto r = posix_file::sync_folder(*inner_->fs, inner_->root); !r) return std::unexpected(io_error(r.error()));
  return {};
}

// The lock belongs to this open file, not to the process, so two calls within one process also
// exclude each other. It lasts as long as the returned DirectoryLock keeps its guard.
std::expected<DirectoryLock, LockError> MmapDirectory::acquire_lock(const Lock& lock) const {
  const std::filesystem::path full = inner_->root / lock.filepath;
  // O_NOFOLLOW: a symlink planted under the lock's name must not redirect our writes.
  auto file = posix_file::open_file(*inner_->fs, full, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (!file) return std::unexpected(LockError::io_error(io_error(file.error())));
  if (lock.is_blocking) {
    while (::flock(file->fd(), LOCK_EX) != 0) {
      // A signal can interrupt the wait; only other errors end it.
      if (errno != EINTR) return std::unexpected(LockError::io_error(IoError::from_errno(errno)));
    }
  } else if (::flock(file->fd(), LOCK_EX | LOCK_NB) != 0) {
    return std::unexpected(LockError::lock_busy());
  }
  // The open file moves into the guard; closing it here would give up the lock before the caller
  // had it.
  return DirectoryLock(std::make_unique<FileLockGuard>(lock.filepath, std::move(*file)));
}

Result<WatchHandle> MmapDirectory::watch(WatchCallback callback) const {
  return inner_->watcher.watch(std::move(callback));
}

}  // namespace teralith
