// The page commands: read, atomic write, rename, move, delete, folders and existence.
#include "fs/pages.hpp"

#include <unistd.h>

#include <cerrno>
#include <iostream>

#include <teralith_common/try.hpp>

#include "base/atomic_file.hpp"
#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/index_updates.hpp"
#include "fs/reader.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace stdfs = std::filesystem;

Result<void> write_page_atomic(const stdfs::path& page, std::string_view content, std::optional<int64_t> mtime,
                               const std::string& shown_path) {
  stdfs::path folder = page.parent_path();
  // A bare name such as "a.md" has an empty parent; "." names the working directory, where that
  // page goes.
  if (folder.empty()) folder = ".";
  // The folder must exist first, because the temporary file is created beside the page.
  FW_TRY(disk::create_folder_all(folder));
  AtomicWriteOptions options;
  options.mode = 0600;
  options.mtime = mtime;
  // Losing the modification time only prints a warning, which names the page as the caller wrote
  // it.
  options.on_mtime_failure = [&](const Error& e) {
    std::cerr << "[writer] set_modified failed for " << shown_path << ": " << e.message << "\n";
  };
  return write_file_atomically(page, content, options);
}

// The check up front gives the usual refusal; the rename itself is what guarantees that nothing is
// replaced.
Result<void> move_entry(const stdfs::path& from, const stdfs::path& to, const std::string& target_text) {
  auto taken = [&] { return fail("target already exists: " + target_text); };
  if (disk::exists(to)) return taken();
  auto moved = disk::rename_no_replace(from, to);
  // An entry created since the check, or a link whose target is missing, gets past exists(). The
  // rename then reports EEXIST, which is turned into the same message.
  if (!moved && moved.error().os_code == EEXIST) return taken();
  return moved;
}

namespace {

void upsert_written_page(const std::string& path, const std::string& body) {
  const std::string title = reader::display_name_for(path);
  (void)index_updates().upsert_page(kNoIndexToOpen, path, title, title + ".md", body);
}

}  // namespace

Result<std::string> read_page(const std::string& path) {
  const auto page = FW_TRY(confine_to_wiki(path));
  return read_text_file(page);
}

Result<void> write_page(const std::string& path, const std::string& content, std::optional<int64_t> mtime) {
  const auto page = FW_TRY(confine_to_wiki(path));
  // A failed write returns here, so the index is never given text that did not reach the disk.
  FW_TRY(write_page_atomic(page, content, mtime, path));
  upsert_written_page(path, content);
  return {};
}

namespace {

// move_entry between two page paths, each of which must lie inside the wiki. Gives the
// moved entry's confined path.
Result<stdfs::path> move_in_wiki(const std::string& old_path, const std::string& new_path) {
  // The wiki folder is read once, so both paths are judged against the same folder even if the
  // setting changes meanwhile. Both must pass before anything moves.
  const auto wiki = FW_TRY(current_wiki_folder());
  const auto from = FW_TRY(confine(old_path, wiki));
  const auto to = FW_TRY(confine(new_path, wiki));
  FW_TRY(move_entry(from, to, new_path));
  return to;
}

}  // namespace

// The index is touched only after the move has succeeded. The file is read through its confined
// path, but index entries are named by the caller's texts, as write_page names them, so that
// removal and insertion use matching keys.
Result<void> rename_page(const std::string& old_path, const std::string& new_path) {
  const auto page = FW_TRY(move_in_wiki(old_path, new_path));
  (void)index_updates().remove_from_index(old_path);
  // A folder, or a file that is not text, has no index entry of its own.
  if (auto text = read_text_file(page)) upsert_written_page(new_path, *text);
  return {};
}

Result<void> move_file(const std::string& old_path, const std::string& new_path) {
  FW_TRY(move_in_wiki(old_path, new_path));
  return {};
}

Result<void> delete_page(const std::string& path) {
  const auto page = FW_TRY(confine_to_wiki(path));
  // unlink refuses folders, and any failure leaves the index entry in place. errno is read at
  // once, before another call can change it.
  if (::unlink(page.c_str()) != 0) return fail_os(errno);
  (void)index_updates().remove_from_index(path);
  return {};
}

Result<void> delete_folder(const std::string& path) {
  const auto wiki = FW_TRY(current_wiki_folder());
  const auto folder = FW_TRY(confine_entry(path, wiki));
  return disk::remove_tree(folder);
}

Result<void> ensure_dir(const std::string& path) {
  const auto folder = FW_TRY(confine_to_wiki(path));
  return disk::create_folder_all(folder);
}

Result<bool> path_exists(const std::string& path) {
  // A path outside the wiki is an error, not false; false means that nothing readable is there.
  const auto target = FW_TRY(confine_to_wiki(path));
  return disk::exists(target);
}

}  // namespace fw::fs
