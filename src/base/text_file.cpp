#include "base/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <utf8/utf8.hpp>

namespace fw {

namespace {

// Reads `fd` to its end and closes it.
Result<std::string> read_to_end(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail_os(err);
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> checked_text(Result<std::string> bytes) {
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace

Result<std::string> read_binary_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail_os(errno);
  return read_to_end(fd);
}

Result<std::string> read_text_file(const std::filesystem::path& path) { return checked_text(read_binary_file(path)); }

Result<std::string> read_text_file_at(int folder_fd, const char* name) {
  int fd = ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail_os(errno);
  return checked_text(read_to_end(fd));
}

bool is_valid_utf8(std::string_view bytes) { return utf8::is_valid(bytes); }

std::string to_lossy_utf8(std::string_view s) { return utf8::to_lossy(s); }

}  // namespace fw
