#include "posix_file/durable_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

namespace posix_file {
namespace {

constexpr int kExclusiveCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A new temporary file beside the target. Names are random; a clash is tried again a few
// times, but never forever.
Result<File> create_temporary(FileSystem& fs, const std::filesystem::path& folder, mode_t mode) {
  Error last{EEXIST, Op::open, folder};
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto file = open_file(fs, folder / temporary_name(), kExclusiveCreate, mode);
    if (file || file.error().code != EEXIST) return file;
    last = file.error();
  }
  return std::unexpected(last);
}

Result<void> fill_and_flush(File& file, std::span<const uint8_t> bytes, const ReplaceOptions& options) {
  if (auto r = file.write_all(bytes); !r) return r;
  if (options.mode && ::fchmod(file.fd(), *options.mode) != 0) {
    return std::unexpected(Error{errno, Op::write, file.path()});
  }
  if (options.before_flush) options.before_flush(file.fd());
  if (auto r = file.sync(); !r) return r;
  return file.close();
}

}  // namespace

std::string temporary_name() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return name;
}

Result<void> sync_folder(FileSystem& fs, const std::filesystem::path& folder) {
  auto dir = open_file(fs, folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!dir) return std::unexpected(dir.error());
  // Closing a folder opened for reading loses nothing, whatever close says.
  return dir->sync();
}

Result<void> replace_atomically(FileSystem& fs, const std::filesystem::path& target, std::span<const uint8_t> bytes,
                                const ReplaceOptions& options) {
  const std::filesystem::path folder = target.parent_path();
  auto temp = create_temporary(fs, folder.empty() ? "." : folder, options.mode ? 0600 : 0666);
  if (!temp) return std::unexpected(temp.error());
  const std::filesystem::path temp_path = temp->path();
  auto published = fill_and_flush(*temp, bytes, options);
  if (published) published = fs.rename(temp_path, target);
  if (!published) {
    *temp = File();  // closed before it is removed
    (void)fs.unlink(temp_path);
    return published;
  }
  if (!options.sync_folder) return {};
  auto synced = sync_folder(fs, folder);
  // EINVAL: this file system cannot flush a folder at all (some network and FUSE file
  // systems); there is nothing more to wait for then.
  if (!synced && synced.error().code != EINVAL) return synced;
  return {};
}

Result<void> write_new_file(FileSystem& fs, const std::filesystem::path& path, std::span<const uint8_t> bytes,
                            mode_t mode) {
  auto file = open_file(fs, path, kExclusiveCreate, mode);
  if (!file) return std::unexpected(file.error());
  auto written = file->write_all(bytes);
  if (written) written = file->sync();
  if (written) written = file->close();
  if (!written) {
    *file = File();
    (void)fs.unlink(path);
  }
  return written;
}

}  // namespace posix_file
