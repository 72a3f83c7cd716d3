#include "teralith/directory/mmap_directory.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <unordered_map>

#include "teralith_common/debug_text.hpp"

namespace teralith {
namespace {

using common::IoError;
using common::IoErrorKind;
using common::IoResult;

// One whole file mapped read-only; unmapped when the last view of it goes.
class MmapArc {
 public:
  MmapArc(void* addr, size_t len) : addr_(addr), len_(len) {}
  ~MmapArc() { ::munmap(addr_, len_); }
  MmapArc(const MmapArc&) = delete;
  MmapArc& operator=(const MmapArc&) = delete;
  std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(addr_), len_}; }

 private:
  void* addr_;
  size_t len_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the error (a close error can mean lost writes).
  IoResult<void> close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    return {};
  }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The file writer of the directory: terminate forces the bytes to stable storage.
class SafeFileWriter final : public common::TerminatingWrite {
 public:
  explicit SafeFileWriter(Fd fd) : fd_(std::move(fd)) {}
  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) return std::unexpected(IoError::from_errno(errno));
    return static_cast<size_t>(n);
  }
  IoResult<void> flush() override { return {}; }
  IoResult<void> terminate_ref() override {
    if (auto r = full_sync(fd_.get()); !r) return r;
    return fd_.close();
  }

 private:
  Fd fd_;
};

class FileLockGuard final : public DirectoryLock::Guard {
 public:
  FileLockGuard(std::filesystem::path relative, Fd fd) : relative_(std::move(relative)), fd_(std::move(fd)) {}
  // Closing the file releases the flock; the lock file itself stays.
  ~FileLockGuard() override = default;

 private:
  std::filesystem::path relative_;
  Fd fd_;
};

std::string random_tmp_name() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng(std::random_device{}());
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += kAlphabet[rng() % 62];
  return name;
}

IoError with_path(const IoError& error, const std::filesystem::path& path) {
  return IoError(error.kind(), error.message() + ": " + path.native());
}

}  // namespace

IoResult<void> full_sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
  return {};
}

const Lock& index_writer_lock() {
  static const Lock lock{".teralith-writer.lock", false};
  return lock;
}

const Lock& meta_lock() {
  static const Lock lock{".teralith-meta.lock", true};
  return lock;
}

std::expected<common::FileSlice, OpenReadError> Directory::open_read(const std::filesystem::path& path) const {
  auto handle = get_file_handle(path);
  if (!handle) return std::unexpected(handle.error());
  return common::FileSlice(std::move(*handle));
}

struct MmapDirectory::Inner {
  explicit Inner(std::filesystem::path r) : root(std::move(r)), watcher(root / "meta.json") {}
  std::filesystem::path root;
  std::mutex cache_mutex;
  std::unordered_map<std::string, std::weak_ptr<const MmapArc>> cache;
  mutable FileWatcher watcher;
};

std::expected<MmapDirectory, OpenDirectoryError> MmapDirectory::open(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(OpenDirectoryError::does_not_exist(path));
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(OpenDirectoryError::io_error(IoError::from_errno(ec.value()), path));
  if (!std::filesystem::is_directory(canonical, ec)) return std::unexpected(OpenDirectoryError::not_a_directory(path));
  return MmapDirectory(std::make_shared<Inner>(std::move(canonical)));
}

const std::filesystem::path& MmapDirectory::root() const { return inner_->root; }

std::string MmapDirectory::debug() const { return "MmapDirectory(" + common::debug_path(inner_->root) + ")"; }

std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> MmapDirectory::get_file_handle(
    const std::filesystem::path& path) const {
  const std::filesystem::path full = inner_->root / path;
  auto as_handle = [](heldbytes::HeldBytes bytes) -> std::shared_ptr<const common::FileHandle> {
    return std::make_shared<const common::HeldBytesFile>(std::move(bytes));
  };
  // Held while the file is opened and mapped, so two threads opening one file share a map.
  std::lock_guard lock(inner_->cache_mutex);
  auto it = inner_->cache.find(full.native());
  if (it != inner_->cache.end()) {
    if (auto arc = it->second.lock()) return as_handle(heldbytes::HeldBytes(arc, arc->bytes()));
    inner_->cache.erase(it);
  }
  Fd fd(open_retrying(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::unexpected(OpenReadError::file_does_not_exist(full));
    return std::unexpected(OpenReadError::io_error(IoError::from_errno(errno), full));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(OpenReadError::io_error(IoError::from_errno(errno), full));
  if (st.st_size == 0) return as_handle(heldbytes::HeldBytes::empty());
  void* addr = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd.get(), 0);
  if (addr == MAP_FAILED) return std::unexpected(OpenReadError::io_error(IoError::from_errno(errno), full));
  auto arc = std::make_shared<const MmapArc>(addr, static_cast<size_t>(st.st_size));
  inner_->cache[full.native()] = arc;
  return as_handle(heldbytes::HeldBytes(arc, arc->bytes()));
}

size_t MmapDirectory::num_cached_maps() const {
  std::lock_guard lock(inner_->cache_mutex);
  size_t n = 0;
  for (const auto& [path, weak] : inner_->cache) n += !weak.expired();
  return n;
}

std::expected<void, DeleteError> MmapDirectory::delete_file(const std::filesystem::path& path) const {
  const std::filesystem::path full = inner_->root / path;
  if (::unlink(full.c_str()) != 0) {
    if (errno == ENOENT) return std::unexpected(DeleteError::file_does_not_exist(path));
    return std::unexpected(DeleteError::io_error(IoError::from_errno(errno), path));
  }
  return {};
}

std::expected<bool, OpenReadError> MmapDirectory::exists(const std::filesystem::path& path) const {
  const std::filesystem::path full = inner_->root / path;
  struct stat st;
  if (::stat(full.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(OpenReadError::io_error(IoError::from_errno(errno), path));
}

std::expected<WritePtr, OpenWriteError> MmapDirectory::open_write(const std::filesystem::path& path) const {
  const std::filesystem::path full = inner_->root / path;
  Fd fd(open_retrying(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    if (errno == EEXIST) return std::unexpected(OpenWriteError::file_already_exists(path));
    return std::unexpected(OpenWriteError::io_error(IoError::from_errno(errno), path));
  }
  return std::make_unique<common::BufWriter>(std::make_unique<SafeFileWriter>(std::move(fd)));
}

std::expected<std::vector<uint8_t>, OpenReadError> MmapDirectory::atomic_read(const std::filesystem::path& path) const {
  const std::filesystem::path full = inner_->root / path;
  Fd fd(open_retrying(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::unexpected(OpenReadError::file_does_not_exist(path));
    return std::unexpected(OpenReadError::io_error(IoError::from_errno(errno), path));
  }
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OpenReadError::io_error(IoError::from_errno(errno), path));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

IoResult<void> MmapDirectory::atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const {
  const std::filesystem::path full = inner_->root / path;
  const std::filesystem::path parent = full.parent_path();
  if (parent.empty()) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "Path " + common::debug_path(full) + " does not have parent directory."));
  }
  std::filesystem::path tmp;
  Fd fd;
  while (true) {
    tmp = parent / random_tmp_name();
    fd = Fd(open_retrying(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.valid()) break;
    if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
  }
  auto writer = std::make_unique<SafeFileWriter>(std::move(fd));
  auto fail = [&](const IoError& error) -> IoResult<void> {
    writer.reset();
    ::unlink(tmp.c_str());
    return std::unexpected(error);
  };
  if (auto r = writer->write_all(data); !r) return fail(with_path(r.error(), tmp));
  if (auto r = writer->terminate_ref(); !r) return fail(r.error());
  if (::rename(tmp.c_str(), full.c_str()) != 0) return fail(IoError::from_errno(errno));
  return {};
}

IoResult<void> MmapDirectory::sync_directory() const {
  Fd fd(open_retrying(inner_->root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
  if (auto r = full_sync(fd.get()); !r) return r;
  return fd.close();
}

std::expected<DirectoryLock, LockError> MmapDirectory::acquire_lock(const Lock& lock) const {
  const std::filesystem::path full = inner_->root / lock.filepath;
  // O_NOFOLLOW: a symlink planted under the lock's name must not redirect our writes.
  Fd fd(open_retrying(full.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) return std::unexpected(LockError::io_error(IoError::from_errno(errno)));
  if (lock.is_blocking) {
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return std::unexpected(LockError::io_error(IoError::from_errno(errno)));
    }
  } else if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return std::unexpected(LockError::lock_busy());
  }
  return DirectoryLock(std::make_unique<FileLockGuard>(lock.filepath, std::move(fd)));
}

Result<WatchHandle> MmapDirectory::watch(WatchCallback callback) const {
  return inner_->watcher.watch(std::move(callback));
}

}  // namespace teralith
