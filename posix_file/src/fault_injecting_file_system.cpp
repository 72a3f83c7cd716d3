/*
 * Forwards file calls to another file system while recording what a crash would preserve. Each
 * file gets a number that indexes its last flushed content; one map holds the current names and
 * another the names as they stood at their folder's last flush. Changes are noted before the
 * forwarded call, while the old state can still be read from disk, and crash() writes the recorded
 * state back. Public calls take the mutex, and the private helpers other than renamed() expect it
 * to be held already.
 */
#include "posix_file/fault_injecting_file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace posix_file {
namespace {

size_t index_of(Op op) { return static_cast<size_t>(op); }

// lstat does not follow links, so a symbolic link counts as no regular file and stays outside the
// model.
bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole content of a file, read through a new descriptor (the writer's own may be
// write-only). Missing bytes are kept as none read.
std::string read_whole(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return out;
}

// Truncating in place keeps an existing file's identity and permissions; 0600 applies only when
// the file has to be created again.
void write_whole(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
}

// A bare name belongs to ".". The result is a key compared as text, so a folder flush matches only
// if the folder was opened under the same spelling.
std::string folder_of(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().native();
  return folder.empty() ? "." : folder;
}

}  // namespace

void FaultInjectingFileSystem::fail(Op op, int nth, int code, bool persistent) {
  std::lock_guard lock(mu_);
  // The relative number becomes an absolute one: after 3 calls, nth = 1 is stored as call 4.
  faults_[index_of(op)].push_back(Fault{calls_[index_of(op)] + nth, code, persistent});
}

int FaultInjectingFileSystem::calls(Op op) const {
  std::lock_guard lock(mu_);
  return calls_[index_of(op)];
}

void FaultInjectingFileSystem::clear_faults() {
  std::lock_guard lock(mu_);
  calls_ = {};
  for (auto& f : faults_) f.clear();
}

std::optional<Error> FaultInjectingFileSystem::injected(Op op, const std::filesystem::path& path) {
  // Counting comes before the check, so a failed call also uses up its number and a one-time fault
  // cannot match again.
  const int call = ++calls_[index_of(op)];
  for (const Fault& f : faults_[index_of(op)]) {
    if (call == f.at || (f.persistent && call > f.at)) return Error{f.code, op, path};
  }
  return std::nullopt;
}

std::optional<int> FaultInjectingFileSystem::file_at(const std::string& path) {
  if (auto it = names_.find(path); it != names_.end()) return it->second;
  if (!is_regular_file(path)) return std::nullopt;
  const int file = static_cast<int>(durable_content_.size());
  // What is on disk at first sight is taken as durable, so this must run before the file is
  // changed.
  durable_content_.push_back(read_whole(path));
  names_[path] = file;
  return file;
}

void FaultInjectingFileSystem::note_name_change(const std::string& path) {
  auto& names = unsynced_names_[folder_of(path)];
  // Only the first change since the folder's last flush is recorded; a later one would overwrite
  // the durable state with an unflushed one. An empty value means that the name did not exist, so
  // a crash removes it.
  if (!names.contains(path)) names[path] = file_at(path);
}

Result<int> FaultInjectingFileSystem::open(const std::filesystem::path& path, int flags, mode_t mode) {
  std::lock_guard lock(mu_);
  if (auto e = injected(Op::open, path)) return std::unexpected(*e);
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  const bool creating = (flags & O_CREAT) && !is_regular_file(path);
  // Only a descriptor opened with O_DIRECTORY is treated as a folder when it is flushed.
  Descriptor d{path.native(), std::nullopt, (flags & O_DIRECTORY) != 0};
  if (creating) {
    // Noted before the open, when the name does not yet hold a regular file.
    note_name_change(path);
  } else if (writing) {
    d.file = file_at(path.native());  // before the open, which may truncate it
  }
  auto fd = next_.open(path, flags, mode);
  if (!fd) return fd;
  if (creating && is_regular_file(path)) {
    d.file = static_cast<int>(durable_content_.size());
    durable_content_.emplace_back();  // a new file: empty until flushed
    names_[path.native()] = *d.file;
  }
  // Assignment replaces any older entry, since descriptor numbers are reused.
  descriptors_[*fd] = std::move(d);
  return fd;
}

Result<size_t> FaultInjectingFileSystem::write(int fd, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mu_);
  if (auto e = injected(Op::write, {})) return std::unexpected(*e);
  // Written bytes are not recorded: the durable content changes only at a successful fsync.
  return next_.write(fd, bytes);
}

Result<void> FaultInjectingFileSystem::fsync(int fd) {
  std::lock_guard lock(mu_);
  if (auto e = injected(Op::fsync, {})) return std::unexpected(*e);
  // A failed flush returns before the model is touched, so the older durable state stays in force.
  if (auto r = next_.fsync(fd); !r) return r;
  auto it = descriptors_.find(fd);
  if (it == descriptors_.end()) return {};
  if (it->second.folder) {
    // With the old names forgotten, crash() keeps the current ones.
    unsynced_names_.erase(it->second.path);
  } else if (it->second.file) {
    // Reading through the descriptor finds the right file even after it was renamed or unlinked.
    durable_content_[*it->second.file] = read_whole("/proc/self/fd/" + std::to_string(fd));
  }
  return {};
}

Result<void> FaultInjectingFileSystem::close(int fd) {
  std::lock_guard lock(mu_);
  // The entry goes even when an error is injected, because the descriptor is closed in either case
  // and crash() must not close its number again.
  descriptors_.erase(fd);
  auto e = injected(Op::close, {});
  auto closed = next_.close(fd);  // released either way, as the kernel does
  if (e) return std::unexpected(*e);
  return closed;
}

Result<void> FaultInjectingFileSystem::renamed(const std::filesystem::path& from, const std::filesystem::path& to,
                                               bool replace) {
  std::lock_guard lock(mu_);
  if (auto e = injected(Op::rename, from)) return std::unexpected(*e);
  if (!is_regular_file(from)) return replace ? next_.rename(from, to) : next_.rename_no_replace(from, to);
  // Both names are noted before the move. If a new temporary file is renamed over a target and the
  // folder is not flushed, the temporary name is recorded as absent and the target as its old
  // file, so a crash removes the first and gives the second its old bytes.
  note_name_change(from.native());
  note_name_change(to.native());
  // Always has a value here, since `from` was just found to be a regular file.
  const std::optional<int> moved = file_at(from.native());
  auto r = replace ? next_.rename(from, to) : next_.rename_no_replace(from, to);
  if (!r) return r;
  names_.erase(from.native());
  // The file keeps its number under the new name, so its flushed content moves with it.
  names_[to.native()] = *moved;
  return {};
}

Result<void> FaultInjectingFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Takes no lock itself: renamed() does, and std::mutex must not be locked twice by one thread.
  return renamed(from, to, true);
}

Result<void> FaultInjectingFileSystem::rename_no_replace(const std::filesystem::path& from,
                                                         const std::filesystem::path& to) {
  return renamed(from, to, false);
}

Result<void> FaultInjectingFileSystem::unlink(const std::filesystem::path& path) {
  std::lock_guard lock(mu_);
  if (auto e = injected(Op::unlink, path)) return std::unexpected(*e);
  // Must precede the removal, because the content may have to be read from disk for the first
  // time.
  if (is_regular_file(path)) note_name_change(path.native());
  auto r = next_.unlink(path);
  if (r) names_.erase(path.native());
  return r;
}

void FaultInjectingFileSystem::restore(const std::string& path, const std::optional<int>& file) {
  if (file) {
    // Goes straight to the kernel, so restoring neither counts as calls nor meets injected faults.
    write_whole(path, durable_content_[*file]);
  } else {
    ::unlink(path.c_str());
  }
}

void FaultInjectingFileSystem::crash() {
  std::lock_guard lock(mu_);
  for (const auto& [fd, d] : descriptors_) ::close(fd);
  // What each name holds after the crash: its file as of the folder's last sync where the
  // name changed since, else the file it holds now; each file with its flushed bytes.
  std::map<std::string, std::optional<int>> after;
  for (const auto& [folder, names] : unsynced_names_) {
    for (const auto& [path, file] : names) after[path] = file;
  }
  // try_emplace leaves the entries from unflushed folders in place, so the current name counts
  // only where nothing older was noted.
  for (const auto& [path, file] : names_) after.try_emplace(path, file);
  for (const auto& [path, file] : after) restore(path, file);
  calls_ = {};
  for (auto& f : faults_) f.clear();
  // File numbers index this vector, so the maps that hold such numbers are cleared along with it.
  durable_content_.clear();
  names_.clear();
  unsynced_names_.clear();
  descriptors_.clear();
}

}  // namespace posix_file
