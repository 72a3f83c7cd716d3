// The page commands: read, atomic write, rename, move, delete, folders and existence.
#include "fs/pages.hpp"

#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "base/atomic_file.hpp"
#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/file_commands.hpp"
#include "fs/index_updates.hpp"
#include "fs/reader.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace stdfs = std::filesystem;

std::string wiki_folder_for_index() {
  // The index must live in the wiki the page belongs to, never in whatever folder the
  // program happens to run in.
  auto wiki = current_wiki_folder();
  return wiki ? wiki->string() : std::string();
}

Result<void> write_page_atomic(const stdfs::path& page, std::string_view content, std::optional<int64_t> mtime,
                               const std::string& shown_path) {
  stdfs::path folder = page.parent_path();
  if (folder.empty()) folder = ".";
  if (auto made = disk::create_folder_all(folder); !made) return made;
  AtomicWriteOptions options;
  options.mode = 0600;
  options.mtime = mtime;
  options.on_mtime_failure = [&](const Error& e) {
    std::cerr << "[writer] set_modified failed for " << shown_path << ": " << e.message << "\n";
  };
  return write_file_atomically(page, content, options);
}

Result<void> move_entry(const stdfs::path& from, const stdfs::path& to, const std::string& target_text) {
  auto taken = [&] { return fail("target already exists: " + target_text); };
  if (disk::exists(to)) return taken();
  auto moved = disk::rename_no_replace(from, to);
  if (!moved && moved.error().os_code == EEXIST) return taken();
  return moved;
}

namespace {

void upsert_written_page(const std::string& path, const std::string& body) {
  const std::string title = reader::display_name_for(path);
  (void)index_updates().upsert_page(wiki_folder_for_index(), path, title, title + ".md", body);
}

}  // namespace

Result<Json> read_page(const std::string& path) {
  auto page = confine_to_wiki(path);
  if (!page) return std::unexpected(page.error());
  auto text = read_text_file(*page);
  if (!text) return std::unexpected(text.error());
  Json out = Json::object();
  out.set("path", Json(path));
  out.set("content", Json(std::move(*text)));
  return out;
}

Result<Json> write_page(const std::string& path, const std::string& content, std::optional<int64_t> mtime) {
  auto page = confine_to_wiki(path);
  if (!page) return std::unexpected(page.error());
  if (auto written = write_page_atomic(*page, content, mtime, path); !written) return std::unexpected(written.error());
  upsert_written_page(path, content);
  return Json::null();
}

namespace {

// move_entry between two page paths, each of which must lie inside the wiki. Gives the
// moved entry's confined path.
Result<stdfs::path> move_in_wiki(const std::string& old_path, const std::string& new_path) {
  auto wiki = current_wiki_folder();
  if (!wiki) return std::unexpected(wiki.error());
  auto from = confine(old_path, *wiki);
  if (!from) return std::unexpected(from.error());
  auto to = confine(new_path, *wiki);
  if (!to) return std::unexpected(to.error());
  if (auto moved = move_entry(*from, *to, new_path); !moved) return std::unexpected(moved.error());
  return *to;
}

}  // namespace

Result<Json> rename_page(const std::string& old_path, const std::string& new_path) {
  auto page = move_in_wiki(old_path, new_path);
  if (!page) return std::unexpected(page.error());
  (void)index_updates().remove_from_index(old_path);
  // A folder, or a file that is not text, has no index entry of its own.
  if (auto text = read_text_file(*page)) upsert_written_page(new_path, *text);
  return Json::null();
}

Result<Json> move_file(const std::string& old_path, const std::string& new_path) {
  if (auto moved = move_in_wiki(old_path, new_path); !moved) return std::unexpected(moved.error());
  return Json::null();
}

Result<Json> delete_page(const std::string& path) {
  auto page = confine_to_wiki(path);
  if (!page) return std::unexpected(page.error());
  if (::unlink(page->c_str()) != 0) return fail_os(errno);
  (void)index_updates().remove_from_index(path);
  return Json::null();
}

Result<Json> delete_folder(const std::string& path) {
  auto folder = confine_to_wiki(path);
  if (!folder) return std::unexpected(folder.error());
  if (auto removed = disk::remove_tree(*folder); !removed) return std::unexpected(removed.error());
  return Json::null();
}

Result<Json> ensure_dir(const std::string& path) {
  auto folder = confine_to_wiki(path);
  if (!folder) return std::unexpected(folder.error());
  if (auto made = disk::create_folder_all(*folder); !made) return std::unexpected(made.error());
  return Json::null();
}

Result<Json> path_exists(const std::string& path) {
  auto target = confine_to_wiki(path);
  if (!target) return std::unexpected(target.error());
  return Json(disk::exists(*target));
}

}  // namespace fw::fs
