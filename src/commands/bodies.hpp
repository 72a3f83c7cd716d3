// The per-command entry points: each decodes its arguments in order and runs its body.
#pragma once

#include "commands/args.hpp"
#include "commands/call.hpp"

// Decodes one argument into `var`, ending the call with the argument's error. Arguments
// are decoded in the order of the command's signature, so the first bad one is reported.
#define FW_ARG(var, expr) \
  auto var = (expr);      \
  if (!var) return std::unexpected(var.error())

namespace fw::commands {

using Json = strict_json::Value;
using Entry = Result<Json> (*)(const Args& args, const std::shared_ptr<AppHandle>& app);

// File store (pages.cpp)
Result<Json> read_page(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> write_page(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> rename_page(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> delete_page(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> delete_folder(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> move_file(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> ensure_dir(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> path_exists(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> promote_to_section(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> demote_to_leaf(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> list_pages(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> list_all_pages(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> get_page_meta(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> list_files_recursive(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> wiki_stats(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> save_resource(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> read_binary_base64(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> write_binary_base64(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> snapshot_paths(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> watch_wiki_dir(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> import_enex(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> search_pages(const Args&, const std::shared_ptr<AppHandle>&);

// Settings (settings.cpp)
Result<Json> get_settings(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> update_settings(const Args&, const std::shared_ptr<AppHandle>&);

// Cloud (cloud_config.cpp)
Result<Json> get_cloud_config(const Args&, const std::shared_ptr<AppHandle>&);

// Platform (platform_info.cpp)
Result<Json> get_platform(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> mobile_default_wiki_dir(const Args&, const std::shared_ptr<AppHandle>&);

// Assistant (llm.cpp)
Result<Json> llm_query(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> llm_lint(const Args&, const std::shared_ptr<AppHandle>&);
Result<Json> llm_test_provider(const Args&, const std::shared_ptr<AppHandle>&);

}  // namespace fw::commands
