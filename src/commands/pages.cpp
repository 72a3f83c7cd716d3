// Argument decoding of the file store's commands; the bodies live in fs/.
#include "commands/bodies.hpp"
#include "fs/file_commands.hpp"

namespace fw::commands {

namespace {
using App = std::shared_ptr<AppHandle>;
}  // namespace

Result<Json> read_page(const Args& a, const App&) {
  FW_ARG(path, a.text("path"));
  return fs::read_page(*path);
}

Result<Json> write_page(const Args& a, const App&) {
  FW_ARG(path, a.text("path"));
  FW_ARG(content, a.text("content"));
  FW_ARG(mtime, a.optional_whole_number("mtime"));
  return fs::write_page(*path, *content, *mtime);
}

Result<Json> rename_page(const Args& a, const App&) {
  FW_ARG(old_path, a.text("oldPath"));
  FW_ARG(new_path, a.text("newPath"));
  return fs::rename_page(*old_path, *new_path);
}

Result<Json> delete_page(const Args& a, const App&) {
  FW_ARG(path, a.text("path"));
  return fs::delete_page(*path);
}

Result<Json> delete_folder(const Args& a, const App&) {
  FW_ARG(path, a.text("path"));
  return fs::delete_folder(*path);
}

Result<Json> move_file(const Args& a, const App&) {
  FW_ARG(old_path, a.text("oldPath"));
  FW_ARG(new_path, a.text("newPath"));
  return fs::move_file(*old_path, *new_path);
}

Result<Json> ensure_dir(const Args& a, const App&) {
  FW_ARG(path, a.text("path"));
  return fs::ensure_dir(*path);
}

Result<Json> path_exists(const Args& a, const App&) {
  FW_ARG(path, a.text("path"));
  return fs::path_exists(*path);
}

Result<Json> promote_to_section(const Args& a, const App&) {
  FW_ARG(path, a.text("path"));
  return fs::promote_to_section(*path);
}

Result<Json> demote_to_leaf(const Args& a, const App&) {
  FW_ARG(node_dir, a.text("nodeDir"));
  return fs::demote_to_leaf(*node_dir);
}

Result<Json> list_pages(const Args& a, const App&) {
  FW_ARG(dir, a.text("dir"));
  return fs::list_pages(*dir);
}

Result<Json> list_all_pages(const Args& a, const App&) {
  FW_ARG(dir, a.text("dir"));
  return fs::list_all_pages(*dir);
}

Result<Json> get_page_meta(const Args& a, const App&) {
  FW_ARG(path, a.text("path"));
  FW_ARG(wiki_dir, a.text("wikiDir"));
  return fs::get_page_meta(*path, *wiki_dir);
}

Result<Json> list_files_recursive(const Args& a, const App&) {
  FW_ARG(dir, a.text("dir"));
  return fs::list_files_recursive(*dir);
}

Result<Json> wiki_stats(const Args& a, const App&) {
  FW_ARG(dir, a.text("dir"));
  return fs::wiki_stats(*dir);
}

Result<Json> save_resource(const Args& a, const App&) {
  FW_ARG(wiki_dir, a.text("wikiDir"));
  FW_ARG(page_path, a.text("pagePath"));
  FW_ARG(file_name, a.text("fileName"));
  FW_ARG(data, a.text("dataBase64"));
  return fs::save_resource(*wiki_dir, *page_path, *file_name, *data);
}

Result<Json> read_binary_base64(const Args& a, const App&) {
  FW_ARG(path, a.text("path"));
  return fs::read_binary_base64(*path);
}

Result<Json> write_binary_base64(const Args& a, const App&) {
  FW_ARG(path, a.text("path"));
  FW_ARG(data, a.text("dataBase64"));
  return fs::write_binary_base64(*path, *data);
}

Result<Json> snapshot_paths(const Args& a, const App&) {
  FW_ARG(wiki_dir, a.text("wikiDir"));
  FW_ARG(rel_paths, a.texts("relPaths"));
  FW_ARG(label, a.text("label"));
  return fs::snapshot_paths(*wiki_dir, *rel_paths, *label);
}

Result<Json> watch_wiki_dir(const Args& a, const App& app) {
  FW_ARG(dir, a.text("dir"));
  return fs::watch_wiki_dir(app, *dir);
}

Result<Json> import_enex(const Args& a, const App&) {
  FW_ARG(path, a.text("path"));
  FW_ARG(wiki_dir, a.text("wikiDir"));
  FW_ARG(sub_dir, a.text("subDir"));
  return fs::import_enex(*path, *wiki_dir, *sub_dir);
}

Result<Json> search_pages(const Args& a, const App&) {
  FW_ARG(dir, a.text("dir"));
  FW_ARG(query, a.text("query"));
  return fs::search_pages(*dir, *query);
}

}  // namespace fw::commands
