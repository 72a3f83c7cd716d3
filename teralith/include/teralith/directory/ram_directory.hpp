// RamDirectory: a Directory held in memory, for tests.
//
// It behaves like the folder-backed directory where the engine can tell (exclusive
// creation, atomic replacement, locks that conflict within the process, watch callbacks
// run after the meta file is replaced) and records every durability step in order
// ("sync <file>" when a written file is terminated, "atomic_write <file>",
// "sync_directory", "delete <file>"), so tests can check the order of a commit.
//
// Thread safety: copies share the files; every operation may run on any thread.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "teralith/directory/directory.hpp"

namespace teralith {

class RamDirectory final : public Directory {
 public:
  RamDirectory();

  // The recorded durability steps, oldest first.
  std::vector<std::string> events() const;
  void clear_events() const;
  // Replaces a file's bytes directly (to simulate damage); creates it when missing.
  void overwrite(const std::filesystem::path& path, std::vector<uint8_t> bytes) const;

  std::unique_ptr<Directory> box_clone() const override { return std::make_unique<RamDirectory>(*this); }
  std::string debug() const override { return "RamDirectory"; }
  std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const override;
  std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const override;
  std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const override;
  std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& path) const override;
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const std::filesystem::path& path) const override;
  common::IoResult<void> atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const override;
  common::IoResult<void> sync_directory() const override;
  std::expected<DirectoryLock, LockError> acquire_lock(const Lock& lock) const override;
  Result<WatchHandle> watch(WatchCallback callback) const override;

  struct State;  // defined and used by the implementation only

 private:
  std::shared_ptr<State> state_;
};

}  // namespace teralith
