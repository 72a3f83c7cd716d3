/*
 * Wraps another Directory to keep a list of the files created through it, so that those no longer
 * in use can be collected. A name is saved in the list before its file is created, which lets a
 * crash leave a listed name without a file but not an unlisted file. Files from open_write get a
 * footer, which open_read checks and strips; the atomic calls pass the bytes through unchanged.
 * garbage_collect deletes listed files that are not living, and sync_directory makes those
 * deletions durable. Clones share one list and its mutex.
 */
#include "teralith/directory/managed_directory.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "core/json_error.hpp"
#include "strict_json/json.hpp"
#include "teralith/directory/footer.hpp"
#include "teralith_common/debug_text.hpp"
#include "teralith_common/log.hpp"
#include "utf8/utf8.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

using common::IoError;
using common::IoErrorKind;
using common::IoResult;

constexpr std::string_view kManagedDirectoryLog = "teralith::directory::managed_directory";

// Names that start with a dot, such as the list file itself, stay out of the list. A name that is
// not valid UTF-8 counts as managed even with a leading dot; save_managed_paths then refuses it,
// so its registration fails.
bool is_managed(const std::string& name) { return !(utf8::is_valid(name) && !name.empty() && name[0] == '.'); }

// Names go into the set as they are read, so on an error it may be partly filled. wrap drops the
// whole set in that case.
std::expected<void, strict_json::Error> parse_managed_list(std::string_view text,
                                                          std::unordered_set<std::string>& names) {
  const strict_json::Value value = FW_TRY(strict_json::parse(text));
  if (!value.is_array()) return std::unexpected(strict_json::invalid_type(value, "a sequence"));
  for (const auto& item : value.items()) {
    auto name = FW_TRY(strict_json::read_string(item));
    names.insert(std::move(name));
  }
  return {};
}

bool all_of_class(std::string_view s, bool (*pred)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), pred); }

}  // namespace

// Accepts "meta.json", or 32 lowercase hex digits, a dot and a known suffix. Digits followed by
// ".del" also count as a suffix: "12.del" passes, while ".del" alone does not, as it has no
// number.
bool is_engine_file_name(std::string_view name) {
  if (name == "meta.json") return true;
  // 33 characters are the 32 digits and the dot, so the indexing and both substr calls below stay
  // in range.
  if (name.size() < 33 || name[32] != '.') return false;
  if (!all_of_class(name.substr(0, 32), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return false;
  }
  const std::string_view suffix = name.substr(33);
  for (std::string_view ext : {"idx", "pos", "fast", "fieldnorm", "term", "store"}) {
    if (suffix == ext) return true;
  }
  if (suffix.size() > 4 && suffix.ends_with(".del")) {
    return all_of_class(suffix.substr(0, suffix.size() - 4), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

// State shared by all clones of one ManagedDirectory. The mutex guards both sets: take it shared
// to read them and exclusively to change them.
struct ManagedDirectory::MetaInformation {
  mutable std::shared_mutex mutex;
  std::unordered_set<std::string> managed_paths;
  // Collected files whose deletion no folder sync has made durable yet. The saved list
  // keeps naming them: after a crash such a file may be back, and must still be collected.
  std::unordered_set<std::string> deleted_unsynced;
};

ManagedDirectory::ManagedDirectory(std::unique_ptr<Directory> directory, std::shared_ptr<MetaInformation> meta)
    : directory_(std::move(directory)), meta_(std::move(meta)) {}

// The inner directory is cloned but the list is shared, so a file registered through one copy is
// known to the others.
ManagedDirectory::ManagedDirectory(const ManagedDirectory& other)
    : directory_(other.directory_->box_clone()), meta_(other.meta_) {}

Result<ManagedDirectory> ManagedDirectory::wrap(std::unique_ptr<Directory> directory) {
  auto meta = std::make_shared<MetaInformation>();
  auto bytes = directory->atomic_read(kManagedFileName);
  if (bytes) {
    const std::string text =
        utf8::to_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    auto parsed = parse_managed_list(text, meta->managed_paths);
    if (!parsed) {
      return std::unexpected(TeralithError::data_corruption(
          std::filesystem::path(kManagedFileName),
          "Managed file cannot be deserialized: " + json_error_debug(parsed.error()) + ". "));
    }
  } else if (bytes.error().kind() == OpenReadError::Kind::IncompatibleIndex) {
    // A missing list file is no error: neither branch is taken, and the directory starts with an
    // empty list.
    return std::unexpected(TeralithError::incompatible_index(bytes.error().incompatibility()));
  } else if (bytes.error().kind() != OpenReadError::Kind::FileDoesNotExist) {
    return std::unexpected(TeralithError(bytes.error()));
  }
  return ManagedDirectory(std::move(directory), std::move(meta));
}

namespace {

IoResult<void> save_managed_paths(const Directory& directory, const std::unordered_set<std::string>& paths,
                                  const std::unordered_set<std::string>& deleted_unsynced) {
  strict_json::Value list = strict_json::Value::array();
  for (const auto* set : {&paths, &deleted_unsynced}) {
    for (const std::string& name : *set) {
      // A name can be in both sets when a collected file was registered again before a sync; it is
      // written once.
      if (set == &deleted_unsynced && paths.contains(name)) continue;
      if (!utf8::is_valid(name)) return std::unexpected(common::invalid_data("path contains invalid UTF-8 characters"));
      list.push(strict_json::Value(name));
    }
  }
  std::string text = strict_json::write_compact(list);
  text += '\n';
  return directory.atomic_write(kManagedFileName,
                                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

// Wraps the single name in a span of one, without copying it into a vector.
IoResult<void> ManagedDirectory::register_managed_file(const std::filesystem::path& path) const {
  const std::string name = path.native();
  return register_managed_files(std::span<const std::string>(&name, 1));
}

// Adds a batch of names with a single save of the list. Names already listed or not managed are
// skipped, and if none is left the disk is not touched. For one new name, one listed name and one
// dotted name, just the first causes a save.
IoResult<void> ManagedDirectory::register_managed_files(std::span<const std::string> names) const {
  // Held until the list is on disk, so two registrations cannot save out of order and replace a
  // newer list with an older one.
  std::unique_lock lock(meta_->mutex);
  const bool was_empty = meta_->managed_paths.empty();
  std::vector<std::string> added;
  for (const std::string& name : names) {
    if (is_managed(name) && meta_->managed_paths.insert(name).second) added.push_back(name);
  }
  if (added.empty()) return {};
  if (auto saved = save_managed_paths(*directory_, meta_->managed_paths, meta_->deleted_unsynced); !saved) {
    // Names kept after a failed save would later be taken as listed and their files
    // created without the list on disk naming them.
    for (const std::string& name : added) meta_->managed_paths.erase(name);
    return saved;
  }
  // The very first managed file also makes the new ".managed.json" entry durable.
  if (was_empty) return directory_->sync_directory();
  return {};
}

// Picks the files under the locks, deletes them without the locks, then updates the list. A file
// that fails to delete stays listed, so the next collection tries it again.
Result<GarbageCollectionResult> ManagedDirectory::garbage_collect(
    const std::function<std::unordered_set<std::string>()>& living_files) const {
  common::log_info(kManagedDirectoryLog, "Garbage collect");
  std::vector<std::string> to_delete;
  {
    // Registration needs the mutex exclusively, so the list cannot change while it is compared
    // with the living files. For the same reason living_files must not register files on this
    // directory or its clones, or it would deadlock.
    std::shared_lock read_lock(meta_->mutex);
    auto meta_guard = directory_->acquire_lock(meta_lock());
    if (!meta_guard) {
      common::log_error(kManagedDirectoryLog, "Failed to acquire lock for GC");
      return std::unexpected(TeralithError::lock_failure(meta_guard.error()));
    }
    // Called with the meta lock held, so the living set is computed while no other holder of that
    // lock is active.
    const auto living = living_files();
    for (const std::string& name : meta_->managed_paths) {
      // Names read back from the list are only deleted when the engine could have made
      // them: a damaged or planted list must not turn into deletions elsewhere.
      if (!living.contains(name) && is_engine_file_name(name)) to_delete.push_back(name);
    }
    meta_guard->release();
  }

  GarbageCollectionResult result;
  for (const std::string& name : to_delete) {
    auto deleted = directory_->delete_file(name);
    if (deleted) {
      common::log_info(kManagedDirectoryLog, [&] { return "Deleted " + common::debug_quoted(name); });
      result.deleted_files.emplace_back(name);
    } else if (deleted.error().kind() == DeleteError::Kind::FileDoesNotExist) {
      // A file that is already gone counts as deleted, otherwise its name would stay in the list
      // for good. This happens when a name was saved but its file never created, or when
      // delete_file removed it earlier.
      result.deleted_files.emplace_back(name);
    } else {
      common::log_error(kManagedDirectoryLog, [&] { return "Failed to delete " + common::debug_quoted(name); });
      result.failed_to_delete_files.emplace_back(name);
    }
  }
  // The list is not saved here: the next save (a new file's) drops these names once a
  // folder sync has made their deletion durable, which saves two fsyncs per collection.
  std::unique_lock write_lock(meta_->mutex);
  for (const auto& name : result.deleted_files) {
    meta_->managed_paths.erase(name.native());
    meta_->deleted_unsynced.insert(name.native());
  }
  return result;
}

std::vector<std::string> ManagedDirectory::managed_paths() const {
  std::shared_lock lock(meta_->mutex);
  std::vector<std::string> out(meta_->managed_paths.begin(), meta_->managed_paths.end());
  // The set has no fixed order; sorting gives callers and debug the same output for the same
  // content.
  std::sort(out.begin(), out.end());
  return out;
}

std::string ManagedDirectory::debug() const {
  std::string paths;
  for (const auto& name : managed_paths()) {
    if (!paths.empty()) paths += ", ";
    paths += common::debug_quoted(name);
  }
  return "ManagedDirectory { directory: " + directory_->debug() + ", meta_informations: RwLock { data: " +
         "MetaInformation { managed_paths: {" + paths + "} } } }";
}

// Goes through open_read so that the footer is checked and stripped here too. Directory::open_read
// is built on get_file_handle, the other way round, so this class needs its own open_read or the
// two would call each other without end.
std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> ManagedDirectory::get_file_handle(
    const std::filesystem::path& path) const {
  auto slice = FW_TRY(open_read(path));
  return std::make_shared<const common::FileSlice>(std::move(slice));
}

// Returns the body without its footer. A file written with atomic_write has no footer and must be
// read with atomic_read instead.
std::expected<common::FileSlice, OpenReadError> ManagedDirectory::open_read(const std::filesystem::path& path) const {
  auto file = FW_TRY(directory_->open_read(path));
  auto split = Footer::extract_footer(file);
  if (!split) return std::unexpected(OpenReadError::io_error(split.error(), path));
  if (!split->first.is_compatible()) {
    return std::unexpected(
        OpenReadError::incompatible_index(Incompatibility::version_mismatch(kVersion, split->first.version)));
  }
  return std::move(split->second);
}

// The name stays in the list; a later collection finds the file missing and drops the name then.
std::expected<void, DeleteError> ManagedDirectory::delete_file(const std::filesystem::path& path) const {
  return directory_->delete_file(path);
}

std::expected<bool, OpenReadError> ManagedDirectory::exists(const std::filesystem::path& path) const {
  return directory_->exists(path);
}

std::expected<WritePtr, OpenWriteError> ManagedDirectory::open_write(const std::filesystem::path& path) const {
  // Must come before the file is created: a crash in between leaves a listed name without a file,
  // which collection can handle, rather than a file that nothing lists.
  if (auto r = register_managed_file(path); !r) return std::unexpected(OpenWriteError::io_error(r.error(), path));
  auto buffered = FW_TRY(directory_->open_write(path));
  auto file_writer = (buffered)->into_inner();  // still empty: cannot fail
  if (!file_writer) return std::unexpected(OpenWriteError::io_error(file_writer.error(), path));
  // The inner directory's buffer is taken off and a new one put on the outside, so bytes go from
  // buffer to FooterProxy to file. The CRC is then computed on whole buffered chunks, and no
  // second buffer lies below it.
  return std::make_unique<common::BufWriter>(std::make_unique<FooterProxy>(std::move(*file_writer)));
}

std::expected<std::vector<uint8_t>, OpenReadError> ManagedDirectory::atomic_read(
    const std::filesystem::path& path) const {
  return directory_->atomic_read(path);
}

IoResult<void> ManagedDirectory::atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const {
  FW_TRY(register_managed_file(path));
  return directory_->atomic_write(path, data);
}

IoResult<void> ManagedDirectory::sync_directory() const {
  std::vector<std::string> deleted;
  {
    std::shared_lock lock(meta_->mutex);
    // Copied before the sync, because a file deleted while the sync runs may not be covered by it.
    // Such a name stays in the set until the next sync.
    deleted.assign(meta_->deleted_unsynced.begin(), meta_->deleted_unsynced.end());
  }
  // Runs without the mutex, so a slow sync does not hold up registration. If it fails, the names
  // stay in the set and continue to be saved in the list.
  FW_TRY(directory_->sync_directory());
  // Only deletions made before the sync are durable now.
  std::unique_lock lock(meta_->mutex);
  for (const std::string& name : deleted) meta_->deleted_unsynced.erase(name);
  return {};
}

std::expected<DirectoryLock, LockError> ManagedDirectory::acquire_lock(const Lock& lock) const {
  return directory_->acquire_lock(lock);
}

Result<WatchHandle> ManagedDirectory::watch(WatchCallback callback) const { return directory_->watch(std::move(callback)); }

}  // namespace teralith
