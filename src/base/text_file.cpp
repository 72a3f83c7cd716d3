#include "base/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <utf8/utf8.hpp>

namespace fw {

namespace {

// The system reads at most about 2 GiB a call: asking no more than this keeps a short read
// meaning the file's end, even for a file of gigabytes.
constexpr size_t kMaxReadBytes = size_t{1} << 30;

// Reads `fd` to its end into `out` (replacing what it held, keeping its room) and closes it.
Result<void> read_into(int fd, bool short_read_ends, std::string& out) {
  out.clear();
  size_t used = 0;
  for (;;) {
    if (out.capacity() - used < 4096) out.reserve(std::max<size_t>(out.capacity() * 2, 64 * 1024));
    ssize_t n = 0;
    size_t asked = 0;
    // Only the bytes read are kept: the room beyond them is never filled in.
    out.resize_and_overwrite(out.capacity(), [&](char* p, size_t room) {
      asked = std::min(room - used, kMaxReadBytes);
      n = ::read(fd, p + used, asked);
      return used + static_cast<size_t>(std::max<ssize_t>(n, 0));
    });
    if (n > 0) {
      used += static_cast<size_t>(n);
      if (!short_read_ends || static_cast<size_t>(n) == asked) continue;
      break;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail_os(err);
    }
    break;
  }
  ::close(fd);
  return {};
}

// Reads `fd` to its end and closes it.
Result<std::string> read_to_end(int fd) {
  std::string out;
  if (auto read = read_into(fd, false, out); !read) return std::unexpected(std::move(read.error()));
  // A file of a few bytes does not keep the reading room.
  out.shrink_to_fit();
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

Result<void> read_file_at_into(int folder_fd, const char* name, bool short_read_ends, std::string& out) {
  const int fd = ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail_os(errno);
  return read_into(fd, short_read_ends, out);
}

bool is_valid_utf8(std::string_view bytes) { return utf8::is_valid(bytes); }

std::string to_lossy_utf8(std::string_view s) { return utf8::to_lossy(s); }

}  // namespace fw
