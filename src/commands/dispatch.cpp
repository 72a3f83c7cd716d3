#include "commands/dispatch.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "commands/command_table.hpp"
#include "commands/task_runtime.hpp"

namespace fw::commands {

namespace {

// Every area's commands, in one list built on first use. Never destroyed: a command task
// may still run while the process exits.
const std::vector<Command>& all_commands() {
  static const auto* all = new std::vector<Command>([] {
    const std::array areas = {page_commands(),     listing_commands(),  attachment_commands(),
                              watcher_commands(),  import_commands(),   settings_commands(),
                              cloud_commands(),    platform_commands(), llm_commands()};
    std::vector<Command> out;
    for (const CommandTable& area : areas) out.insert(out.end(), area.begin(), area.end());
    return out;
  }());
  return *all;
}

const Command* find(std::string_view name) {
  const auto& all = all_commands();
  auto it = std::find_if(all.begin(), all.end(), [&](const Command& c) { return c.name == name; });
  return it == all.end() ? nullptr : &*it;
}

void run(const Command& c, const Call& call) { answer(*call.reply, c.body(Args(c.name, call.args), call.app)); }

}  // namespace

std::span<const std::string_view> command_names() {
  static const auto names = [] {
    std::vector<std::string_view> out;
    for (const Command& c : all_commands()) out.push_back(c.name);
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
