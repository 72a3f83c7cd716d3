// The wiki file store's command bodies. Each takes the decoded arguments and gives the
// command's JSON result or its error message.
//
// Every path and folder argument must lie inside the wiki folder that the settings name
// (the export file that "import_enex" reads excepted: the user picked it); otherwise the
// command fails with "path is outside the wiki folder: …", or "no wiki folder is set",
// and touches nothing. Results name paths as the caller wrote them.
//
// Thread safety: the bodies may run on any thread; they share no state except the one
// folder watcher ("watch_wiki_dir").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <strict_json/json.hpp>

#include "base/error.hpp"
#include "commands/call.hpp"

namespace fw::fs {

using Json = strict_json::Value;

Result<Json> read_page(const std::string& path);
Result<Json> write_page(const std::string& path, const std::string& content, std::optional<int64_t> mtime);
Result<Json> rename_page(const std::string& old_path, const std::string& new_path);
Result<Json> delete_page(const std::string& path);
Result<Json> delete_folder(const std::string& path);
Result<Json> move_file(const std::string& old_path, const std::string& new_path);
Result<Json> ensure_dir(const std::string& path);
Result<Json> path_exists(const std::string& path);
Result<Json> promote_to_section(const std::string& path);
Result<Json> demote_to_leaf(const std::string& node_dir);
Result<Json> list_pages(const std::string& dir);
Result<Json> list_all_pages(const std::string& dir);
Result<Json> get_page_meta(const std::string& path, const std::string& wiki_dir);
Result<Json> list_files_recursive(const std::string& dir);
Result<Json> wiki_stats(const std::string& dir);
Result<Json> save_resource(const std::string& wiki_dir, const std::string& page_path, const std::string& file_name,
                           const std::string& data_base64);
Result<Json> read_binary_base64(const std::string& path);
Result<Json> write_binary_base64(const std::string& path, const std::string& data_base64);
Result<Json> snapshot_paths(const std::string& wiki_dir, const std::vector<std::string>& rel_paths,
                            const std::string& label);
Result<Json> watch_wiki_dir(std::shared_ptr<commands::AppHandle> app, const std::string& dir);
Result<Json> import_enex(const std::string& path, const std::string& wiki_dir, const std::string& sub_dir);
Result<Json> search_pages(const std::string& dir, const std::string& query);

}  // namespace fw::fs
