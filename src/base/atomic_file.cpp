#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace fw {

int fsync_retrying(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

void fsync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync_retrying(fd);
  ::close(fd);
}

std::string temporary_name() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return name;
}

namespace {

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_os(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void> fill_and_flush(int fd, std::string_view bytes, const AtomicWriteOptions& options) {
  if (auto w = write_all(fd, bytes); !w) return w;
  if (::fchmod(fd, options.mode) != 0) return fail_os(errno);
  if (fsync_retrying(fd) != 0) return fail_os(errno);
  if (options.mtime && *options.mtime > 0) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*options.mtime), 0}};
    if (::futimens(fd, times) != 0 && options.on_mtime_failure) options.on_mtime_failure(os_error(errno));
  }
  return {};
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   const AtomicWriteOptions& options) {
  const std::filesystem::path folder = target.parent_path();
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / temporary_name();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return fail_os(errno);
  }
  if (fd < 0) return fail_os(EEXIST);

  auto filled = fill_and_flush(fd, bytes, options);
  const int close_rc = ::close(fd);
  if (filled && close_rc != 0) filled = fail_os(errno);
  if (!filled) {
    ::unlink(temp.c_str());
    return filled;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail_os(err);
  }
  fsync_folder(folder);
  return {};
}

}  // namespace fw
