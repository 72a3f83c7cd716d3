// FaultInjectingFileSystem: a test double that passes every call to another file system
// (the kernel's, normally) and can
//   - fail the n-th call of one kind (open, write, fsync, close, rename or unlink), once
//     or from then on, with a chosen errno, without making the call;
//   - simulate a crash: crash() puts every file it saw written or named back the way a
//     power cut would leave it. Bytes written since the file's last fsync are lost, and
//     creations, renames and removals since the last fsync of their folder are undone.
//
// Model: a file's content is durable as of its last successful fsync (as it was when
// first seen, for a file that existed before); a folder's names are durable as of its
// last successful fsync. Only regular files are modelled: renaming or removing a folder
// passes through and is not undone. After crash() the double starts afresh: faults and
// counts are cleared, and descriptors still open are closed. crash() rewrites files in
// place, so drop every memory map of them first (a mapped file that shrinks under its
// reader faults on the next read).
//
// Thread safety: every member may be called from any thread.

#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "posix_file/file_system.hpp"

namespace posix_file {

class FaultInjectingFileSystem final : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(FileSystem& next = system_file_system()) : next_(next) {}

  // The `nth` call of `op` from now on (1 = the next one) fails with `code`; with
  // `persistent`, every later call of `op` fails too.
  void fail(Op op, int nth, int code = EIO, bool persistent = false);
  // How many calls of `op` were made (failed ones included) since the last clear/crash.
  int calls(Op op) const;
  // Clears counts and pending faults; the crash model keeps its state.
  void clear_faults();
  void crash();

  Result<int> open(const std::filesystem::path& path, int flags, mode_t mode) override;
  Result<size_t> write(int fd, std::span<const uint8_t> bytes) override;
  Result<void> fsync(int fd) override;
  Result<void> close(int fd) override;
  Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void> unlink(const std::filesystem::path& path) override;

 private:
  struct Fault {
    int at = 0;  // call number, counted from 1
    int code = 0;
    bool persistent = false;
  };
  struct Descriptor {
    std::string path;
    std::optional<int> file;  // the modelled file, for descriptors opened for writing
    bool folder = false;
  };

  // Counts the call; the injected error when this call must fail.
  std::optional<Error> injected(Op op, const std::filesystem::path& path);
  // The modelled file at `path`, read from disk when first seen; none for no regular file.
  std::optional<int> file_at(const std::string& path);
  // Remembers what the name held at its folder's last sync, before it changes.
  void note_name_change(const std::string& path);
  Result<void> renamed(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);
  void restore(const std::string& path, const std::optional<int>& file);

  FileSystem& next_;
  mutable std::mutex mu_;
  std::array<int, kOpCount> calls_{};
  std::array<std::vector<Fault>, kOpCount> faults_;
  std::vector<std::string> durable_content_;                            // by file number
  std::map<std::string, int> names_;                                    // path -> file number
  std::map<std::string, std::map<std::string, std::optional<int>>> unsynced_names_;  // folder -> path -> file
  std::map<int, Descriptor> descriptors_;
};

}  // namespace posix_file
