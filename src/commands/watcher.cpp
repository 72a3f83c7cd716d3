// The folder watcher: its changes reach the page as "file-changed" events.
#include "commands/command_table.hpp"
#include "fs/watcher.hpp"

namespace fw::commands {

namespace {

class PageFileEvents final : public fs::FileEvents {
 public:
  explicit PageFileEvents(std::shared_ptr<AppHandle> app) : app_(std::move(app)) {}

  void file_changed(const fs::FileChangedPayload& change) override {
    Json o = Json::object();
    o.set("path", Json(change.path));
    o.set("kind", Json(change.kind));
    (void)app_->emit("file-changed", o);  // a page that cannot hear it has no use for it
  }

 private:
  std::shared_ptr<AppHandle> app_;
};

Result<Json> watch_wiki_dir(const Args& a, const std::shared_ptr<AppHandle>& app) {
  const auto dir = FW_TRY(a.text("dir"));
  FW_TRY(fs::watch_wiki_dir(std::make_shared<PageFileEvents>(app), dir));
  return Json::null();
}

constexpr Command kCommands[] = {
    {"watch_wiki_dir", Mode::Sync, watch_wiki_dir},
};

}  // namespace

CommandTable watcher_commands() { return kCommands; }

}  // namespace fw::commands
