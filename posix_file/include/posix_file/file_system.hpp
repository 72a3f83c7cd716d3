// FileSystem: the calls through which files are created, written, flushed, renamed and
// removed. The system implementation calls the kernel; tests put a double in its place
// (fault_injecting_file_system.hpp) to fail a chosen call or to simulate a crash.
//
// Every call retries on EINTR and reports any other failure as an Error carrying the
// errno. Reading, mapping and listing files are not part of the interface: they cannot
// lose data, and the code that does them calls the kernel itself.
//
// Thread safety: implementations may be called from any thread at once.

#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace posix_file {

// The kinds of call, for errors and for choosing which call a double fails.
enum class Op : uint8_t { open, write, fsync, close, rename, unlink };
inline constexpr int kOpCount = 6;

struct Error {
  int code = 0;                // the errno
  Op op = Op::open;            // the call that failed
  std::filesystem::path path;  // the file it concerned, where the caller knows it

  // The system's text for `code`.
  std::string message() const;
};

template <class T = void>
using Result = std::expected<T, Error>;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // open(2); gives the descriptor.
  virtual Result<int> open(const std::filesystem::path& path, int flags, mode_t mode) = 0;
  // One write(2): may write fewer bytes than given.
  virtual Result<size_t> write(int fd, std::span<const uint8_t> bytes) = 0;
  virtual Result<void> fsync(int fd) = 0;
  // The descriptor is released even when this fails (as Linux's close(2) does); a failure
  // can mean that earlier writes were lost.
  virtual Result<void> close(int fd) = 0;
  // rename(2): replaces an existing `to`.
  virtual Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Renames in one step without ever replacing an existing entry (a dangling link counts
  // as existing): EEXIST when `to` is taken.
  virtual Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual Result<void> unlink(const std::filesystem::path& path) = 0;
};

// The kernel's file system; lives for the whole process.
FileSystem& system_file_system();

}  // namespace posix_file
