// Attachments, files moved as Base64 text, and snapshots.
#include "commands/command_table.hpp"
#include "fs/attachments.hpp"
#include "fs/snapshots.hpp"

namespace fw::commands {

namespace {

using App = std::shared_ptr<AppHandle>;

// Each FW_TRY returns at once, so with both `wikiDir` and `dataBase64` missing the page hears only
// of `wikiDir`, and fs::save_resource is not reached until all four have decoded.
Result<Json> save_resource(const Args& a, const App&) {
  const auto wiki_dir = FW_TRY(a.text("wikiDir"));
  const auto page_path = FW_TRY(a.text("pagePath"));
  const auto file_name = FW_TRY(a.text("fileName"));
  const auto data = FW_TRY(a.text("dataBase64"));
  auto saved = FW_TRY(fs::save_resource(wiki_dir, page_path, file_name, data));
  return Json(std::move(saved));
}

Result<Json> read_binary_base64(const Args& a, const App&) {
  const auto path = FW_TRY(a.text("path"));
  auto encoded = FW_TRY(fs::read_binary_base64(path));
  return Json(std::move(encoded));
}

// There is no value to give back, so null means the write succeeded; a failure leaves through
// FW_TRY as the call's error.
Result<Json> write_binary_base64(const Args& a, const App&) {
  const auto path = FW_TRY(a.text("path"));
  const auto data = FW_TRY(a.text("dataBase64"));
  FW_TRY(fs::write_binary_base64(path, data));
  return Json::null();
}

Result<Json> snapshot_paths(const Args& a, const App&) {
  const auto wiki_dir = FW_TRY(a.text("wikiDir"));
  const auto rel_paths = FW_TRY(a.texts("relPaths"));
  const auto label = FW_TRY(a.text("label"));
  auto snapshot = FW_TRY(fs::snapshot_paths(wiki_dir, rel_paths, label));
  return Json(std::move(snapshot));
}

// Of these, the call scheduler lists only `read_binary_base64` as shared; the others run
// exclusively, and so will a new entry until it is added to that list.
constexpr Command kCommands[] = {
    {"save_resource", Mode::Sync, save_resource},
    {"read_binary_base64", Mode::Sync, read_binary_base64},
    {"write_binary_base64", Mode::Sync, write_binary_base64},
    {"snapshot_paths", Mode::Sync, snapshot_paths},
};

}  // namespace

// The span points at the static array, so it stays valid after the return.
CommandTable attachment_commands() { return kCommands; }

}  // namespace fw::commands
