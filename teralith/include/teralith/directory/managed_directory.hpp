// ManagedDirectory: the Directory of every index. It wraps another directory and
//   1. keeps the list of files the engine created (".managed.json") so that files no
//      segment uses any more can be garbage collected; files the engine did not create
//      through it are never deleted;
//   2. appends the component-file footer to every file written through open_write;
//   3. checks and cuts off that footer on open_read, refusing index formats this build
//      cannot read.
// atomic_read/atomic_write (the meta file) carry no footer.
//
// ".managed.json" layout: a compact JSON array of the managed relative paths (no blanks),
// in arbitrary order, followed by one line feed: ["meta.json","<id>.idx"]\n
// Names beginning with "." (lock files, the list itself, temporary files) are never managed.
//
// Lock order: the managed-list lock, then META_LOCK (garbage collection only).
//
// Thread safety: copies share the managed list; every operation may run on any thread.

#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "teralith/directory/directory.hpp"

namespace teralith {

inline constexpr const char* kManagedFileName = ".managed.json";

struct GarbageCollectionResult {
  std::vector<std::filesystem::path> deleted_files;
  std::vector<std::filesystem::path> failed_to_delete_files;
};

class ManagedDirectory final : public Directory {
 public:
  // Reads ".managed.json" (absent: an empty list). A list that is not a JSON array of
  // strings gives DataCorruption.
  static Result<ManagedDirectory> wrap(std::unique_ptr<Directory> directory);

  ManagedDirectory(const ManagedDirectory& other);
  ManagedDirectory& operator=(const ManagedDirectory&) = delete;
  ManagedDirectory(ManagedDirectory&&) noexcept = default;

  // Adds a name to the list and saves it (the first name also syncs the folder).
  common::IoResult<void> register_managed_file(const std::filesystem::path& path) const;
  // Adds several names with one save: a new segment lists all its files before it
  // creates the first, so each file costs no save (and no fsync) of its own.
  common::IoResult<void> register_managed_files(std::span<const std::string> names) const;

  // Deletes every managed file that `living_files` does not name, under META_LOCK.
  // Only names this engine could have made are ever deleted: "meta.json" and segment
  // component files; any other name found in the list is left alone. The saved list
  // keeps the deleted names until a later save that follows a `sync_directory`.
  Result<GarbageCollectionResult> garbage_collect(
      const std::function<std::unordered_set<std::string>()>& living_files) const;

  // The managed names, sorted (for tests and diagnostics).
  std::vector<std::string> managed_paths() const;
  const Directory& wrapped() const { return *directory_; }

  std::unique_ptr<Directory> box_clone() const override { return std::make_unique<ManagedDirectory>(*this); }
  std::string debug() const override;
  std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const override;
  std::expected<common::FileSlice, OpenReadError> open_read(const std::filesystem::path& path) const override;
  std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const override;
  std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const override;
  std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& path) const override;
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const std::filesystem::path& path) const override;
  common::IoResult<void> atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const override;
  common::IoResult<void> sync_directory() const override;
  std::expected<DirectoryLock, LockError> acquire_lock(const Lock& lock) const override;
  Result<WatchHandle> watch(WatchCallback callback) const override;

 private:
  struct MetaInformation;
  ManagedDirectory(std::unique_ptr<Directory> directory, std::shared_ptr<MetaInformation> meta);
  std::unique_ptr<Directory> directory_;
  std::shared_ptr<MetaInformation> meta_;
};

// Whether `name` is one the engine itself writes into an index folder: "meta.json" or a
// segment component file ("<32 hex digits>.idx", ".pos", ".fast", ".fieldnorm", ".term",
// ".store", ".<opstamp>.del").
bool is_engine_file_name(std::string_view name);

}  // namespace teralith
