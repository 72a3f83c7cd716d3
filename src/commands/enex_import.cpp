// The Evernote import.
#include "commands/command_table.hpp"
#include "fs/enex/enex_import.hpp"

namespace fw::commands {

namespace {

// An empty list gives an empty array, so the page gets an array under both keys even when nothing
// was imported or skipped.
Json texts_json(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const auto& t : texts) out.push(Json(t));
  return out;
}

// Skipped entries are part of a successful answer; only an error from fs::enex::import_enex, or a
// bad argument, rejects the call.
Result<Json> import_enex(const Args& a, const std::shared_ptr<AppHandle>&) {
  const auto path = FW_TRY(a.text("path"));
  const auto wiki_dir = FW_TRY(a.text("wikiDir"));
  const auto sub_dir = FW_TRY(a.text("subDir"));
  const auto r = FW_TRY(fs::enex::import_enex(path, wiki_dir, sub_dir));
  Json o = Json::object();
  o.set("imported", texts_json(r.imported));
  o.set("skipped", texts_json(r.skipped));
  return o;
}

constexpr Command kCommands[] = {
    {"import_enex", Mode::Sync, import_enex},
};

}  // namespace

CommandTable import_commands() { return kCommands; }

}  // namespace fw::commands
