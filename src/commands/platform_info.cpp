#include "commands/command_table.hpp"

namespace fw::commands {

namespace {

// The page treats every answer but "android", "ios" and "web" as a desktop.
Result<Json> get_platform(const Args&, const std::shared_ptr<AppHandle>&) { return Json("linux"); }

Result<Json> mobile_default_wiki_dir(const Args&, const std::shared_ptr<AppHandle>&) {
  return fail("mobile_default_wiki_dir called on non-mobile platform");
}

constexpr Command kCommands[] = {
    {"get_platform", Mode::Sync, get_platform},
    {"mobile_default_wiki_dir", Mode::Sync, mobile_default_wiki_dir},
};

}  // namespace

CommandTable platform_commands() { return kCommands; }

}  // namespace fw::commands
