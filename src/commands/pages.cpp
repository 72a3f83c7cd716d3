// Pages, files, folders and sections.
#include "commands/command_table.hpp"
#include "fs/pages.hpp"
#include "fs/sections.hpp"

namespace fw::commands {

namespace {

using App = std::shared_ptr<AppHandle>;

// Sends the path back exactly as it was received, next to the content.
Result<Json> read_page(const Args& a, const App&) {
  auto path = FW_TRY(a.text("path"));
  // The read must come before the path is moved into the result below; afterwards the string no
  // longer holds it.
  auto content = FW_TRY(fs::read_page(path));
  Json out = Json::object();
  out.set("path", Json(std::move(path)));
  out.set("content", Json(std::move(content)));
  return out;
}

// All three arguments are decoded before the write, so a malformed one leaves the file untouched.
// `mtime` may be absent and is handed on as it is, leaving its meaning to fs::write_page.
Result<Json> write_page(const Args& a, const App&) {
  const auto path = FW_TRY(a.text("path"));
  const auto content = FW_TRY(a.text("content"));
  const auto mtime = FW_TRY(a.optional_whole_number("mtime"));
  FW_TRY(fs::write_page(path, content, mtime));
  return Json::null();
}

// Success is null, as for the other commands here that only change the disk; a failure comes back
// as the error of the fs call.
Result<Json> rename_page(const Args& a, const App&) {
  const auto old_path = FW_TRY(a.text("oldPath"));
  const auto new_path = FW_TRY(a.text("newPath"));
  FW_TRY(fs::rename_page(old_path, new_path));
  return Json::null();
}

Result<Json> delete_page(const Args& a, const App&) {
  const auto path = FW_TRY(a.text("path"));
  FW_TRY(fs::delete_page(path));
  return Json::null();
}

Result<Json> delete_folder(const Args& a, const App&) {
  const auto path = FW_TRY(a.text("path"));
  FW_TRY(fs::delete_folder(path));
  return Json::null();
}

Result<Json> move_file(const Args& a, const App&) {
  const auto old_path = FW_TRY(a.text("oldPath"));
  const auto new_path = FW_TRY(a.text("newPath"));
  FW_TRY(fs::move_file(old_path, new_path));
  return Json::null();
}

Result<Json> ensure_dir(const Args& a, const App&) {
  const auto path = FW_TRY(a.text("path"));
  FW_TRY(fs::ensure_dir(path));
  return Json::null();
}

// A missing path is a successful answer of false; an error means that the question itself could
// not be answered.
Result<Json> path_exists(const Args& a, const App&) {
  const auto path = FW_TRY(a.text("path"));
  const bool exists = FW_TRY(fs::path_exists(path));
  return Json(exists);
}

// Returns the content path before and after the change, so a caller holding the old one can switch
// to the new one, together with the node's folder.
Result<Json> promote_to_section(const Args& a, const App&) {
  const auto path = FW_TRY(a.text("path"));
  const auto r = FW_TRY(fs::promote_to_section(path));
  Json o = Json::object();
  o.set("old_content_path", Json(r.old_content_path));
  o.set("new_content_path", Json(r.new_content_path));
  o.set("node_dir", Json(r.node_dir));
  return o;
}

// Takes the folder rather than a page path, and so returns only the two content paths: the caller
// already has the folder.
Result<Json> demote_to_leaf(const Args& a, const App&) {
  const auto node_dir = FW_TRY(a.text("nodeDir"));
  const auto r = FW_TRY(fs::demote_to_leaf(node_dir));
  Json o = Json::object();
  o.set("old_content_path", Json(r.old_content_path));
  o.set("new_content_path", Json(r.new_content_path));
  return o;
}

// A new handler can be called only once it is listed here, under the name that callers use.
constexpr Command kCommands[] = {
    {"read_page", Mode::Sync, read_page},
    {"write_page", Mode::Sync, write_page},
    {"rename_page", Mode::Sync, rename_page},
    {"delete_page", Mode::Sync, delete_page},
    {"delete_folder", Mode::Sync, delete_folder},
    {"move_file", Mode::Sync, move_file},
    {"ensure_dir", Mode::Sync, ensure_dir},
    {"path_exists", Mode::Sync, path_exists},
    {"promote_to_section", Mode::Sync, promote_to_section},
    {"demote_to_leaf", Mode::Sync, demote_to_leaf},
};

}  // namespace

CommandTable page_commands() { return kCommands; }

}  // namespace fw::commands
