#include "commands/dispatch.hpp"

#include <algorithm>
#include <array>

#include "commands/bodies.hpp"
#include "commands/task_runtime.hpp"

namespace fw::commands {

namespace {

struct Command {
  std::string_view name;
  Mode mode;
  Entry entry;
};

constexpr std::array<Command, 30> kCommands = {{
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
    {"list_pages", Mode::Sync, list_pages},
    {"list_all_pages", Mode::Sync, list_all_pages},
    {"get_page_meta", Mode::Sync, get_page_meta},
    {"list_files_recursive", Mode::Sync, list_files_recursive},
    {"wiki_stats", Mode::Sync, wiki_stats},
    {"save_resource", Mode::Sync, save_resource},
    {"read_binary_base64", Mode::Sync, read_binary_base64},
    {"write_binary_base64", Mode::Sync, write_binary_base64},
    {"snapshot_paths", Mode::Sync, snapshot_paths},
    {"watch_wiki_dir", Mode::Sync, watch_wiki_dir},
    {"import_enex", Mode::Sync, import_enex},
    {"search_pages", Mode::Sync, search_pages},
    {"get_settings", Mode::Sync, get_settings},
    {"update_settings", Mode::Sync, update_settings},
    {"get_cloud_config", Mode::Sync, get_cloud_config},
    {"get_platform", Mode::Sync, get_platform},
    {"mobile_default_wiki_dir", Mode::Sync, mobile_default_wiki_dir},
    {"llm_query", Mode::Task, llm_query},
    {"llm_lint", Mode::Task, llm_lint},
    {"llm_test_provider", Mode::Task, llm_test_provider},
}};

const Command* find(std::string_view name) {
  auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) { return c.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

void run(const Command& c, const Call& call) {
  Args args(c.name, call.args);
  auto result = c.entry(args, call.app);
  if (result) {
    call.reply->resolve(*result);
  } else {
    call.reply->reject(result.error().message);
  }
}

}  // namespace

std::span<const std::string_view> command_names() {
  static const auto names = [] {
    std::array<std::string_view, kCommands.size()> out{};
    std::transform(kCommands.begin(), kCommands.end(), out.begin(), [](const Command& c) { return c.name; });
    return out;
  }();
  return names;
}

bool invoke_handler(Call& call) {
  const Command* c = find(call.command);
  if (!c) return false;
  if (c->mode == Mode::Sync) {
    run(*c, call);
  } else {
    // The task owns the whole call: its arguments are decoded there, and the page's call
    // stays pending until the body ends.
    spawn_task([c, call = std::move(call)] { run(*c, call); });
  }
  return true;
}

}  // namespace fw::commands
