// Bodies of the file store that this build does not have yet.
#include "fs/file_commands.hpp"

namespace fw::fs {

namespace {
// Puts the command's name in front of a fixed text, as in "read_page is not available in this
// build". Each body passes its own name as a string, so renaming a command means changing that
// string as well.
Result<Json> unbuilt(const char* command) {
  return fail(std::string(command) + " is not available in this build");
}
}  // namespace

// The parameters are unnamed because these bodies read none of them: the call fails before a path
// is checked or a file touched, so a path outside the wiki folder gets this same message.
Result<Json> read_page(const std::string&) { return unbuilt("read_page"); }
Result<Json> write_page(const std::string&, const std::string&, std::optional<int64_t>) {
  return unbuilt("write_page");
}
Result<Json> rename_page(const std::string&, const std::string&) { return unbuilt("rename_page"); }
Result<Json> delete_page(const std::string&) { return unbuilt("delete_page"); }
Result<Json> delete_folder(const std::string&) { return unbuilt("delete_folder"); }
Result<Json> move_file(const std::string&, const std::string&) { return unbuilt("move_file"); }
Result<Json> ensure_dir(const std::string&) { return unbuilt("ensure_dir"); }
// Fails rather than answering false, so a caller must not take the error for a missing path.
Result<Json> path_exists(const std::string&) { return unbuilt("path_exists"); }
Result<Json> promote_to_section(const std::string&) { return unbuilt("promote_to_section"); }
Result<Json> demote_to_leaf(const std::string&) { return unbuilt("demote_to_leaf"); }
// The listing commands likewise fail instead of giving an empty list, which would read as an empty
// wiki.
Result<Json> list_pages(const std::string&) { return unbuilt("list_pages"); }
Result<Json> list_all_pages(const std::string&) { return unbuilt("list_all_pages"); }
Result<Json> get_page_meta(const std::string&, const std::string&) { return unbuilt("get_page_meta"); }
Result<Json> list_files_recursive(const std::string&) { return unbuilt("list_files_recursive"); }
Result<Json> wiki_stats(const std::string&) { return unbuilt("wiki_stats"); }
Result<Json> save_resource(const std::string&, const std::string&, const std::string&, const std::string&) {
  return unbuilt("save_resource");
}
Result<Json> read_binary_base64(const std::string&) { return unbuilt("read_binary_base64"); }
// The Base64 text is not decoded, so malformed data gives the same error as good data.
Result<Json> write_binary_base64(const std::string&, const std::string&) { return unbuilt("write_binary_base64"); }
Result<Json> snapshot_paths(const std::string&, const std::vector<std::string>&, const std::string&) {
  return unbuilt("snapshot_paths");
}
// No watcher starts, and this call's share of the handle is released when it returns.
Result<Json> watch_wiki_dir(std::shared_ptr<commands::AppHandle>, const std::string&) {
  return unbuilt("watch_wiki_dir");
}
Result<Json> import_enex(const std::string&, const std::string&, const std::string&) { return unbuilt("import_enex"); }

}  // namespace fw::fs
