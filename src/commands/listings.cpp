// What the wiki holds: the page tree, page metadata, the plain file list, the statistics
// and the full-text search.
#include <charconv>
#include <cmath>

#include "commands/command_table.hpp"
#include "commands/listing_prefetch.hpp"
#include "config/settings_file.hpp"
#include "fs/file_list.hpp"
#include "fs/page_meta.hpp"
#include "fs/search.hpp"
#include "fs/stats.hpp"
#include "fs/tree.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::commands {

namespace {

using App = std::shared_ptr<AppHandle>;

// Converts the items in order, so the array keeps the vector's order; an empty vector gives an
// empty array, not null.
template <class T, class F>
Json array_of(const std::vector<T>& items, F&& to_json) {
  Json out = Json::array();
  for (const auto& item : items) out.push(to_json(item));
  return out;
}

Json tree_node_json(const fs::TreeNode& node) {
  Json o = Json::object();
  o.set("name", Json(node.name));
  o.set("path", Json(node.path));
  o.set("is_dir", Json(node.is_dir));
  // The key is set even when there is no content path, as null, so a reader finds the same five
  // keys on each node.
  o.set("content_path", node.content_path ? Json(*node.content_path) : Json::null());
  // Recurses through array_of: the function passes itself as the converter, and a node without
  // children ends the descent with an empty array.
  o.set("children", array_of(node.children, tree_node_json));
  return o;
}

Json page_meta_json(const fs::PageMeta& m) {
  Json o = Json::object();
  o.set("name", Json(m.name));
  o.set("path", Json(m.path));
  o.set("relative_path", Json(m.relative_path));
  o.set("created_at", Json::uint(m.created_at));
  o.set("modified_at", Json::uint(m.modified_at));
  return o;
}

Json recent_page_json(const fs::RecentPage& r) {
  Json o = Json::object();
  o.set("title", Json(r.title));
  o.set("path", Json(r.path));
  o.set("modified_at", Json::uint(r.modified_at));
  return o;
}

Json wiki_stats_json(const fs::WikiStats& s) {
  Json o = Json::object();
  o.set("doc_count", Json::uint(s.doc_count));
  o.set("folder_count", Json::uint(s.folder_count));
  o.set("total_chars", Json::uint(s.total_chars));
  o.set("first_created_at", Json::uint(s.first_created_at));
  o.set("last_modified_at", Json::uint(s.last_modified_at));
  o.set("recent", array_of(s.recent, recent_page_json));
  return o;
}

// The shortest decimal that reads back as the same 32-bit float ("0.1", not the double
// nearest to it, "0.10000000149011612"); null when not finite.
Json score_json(float score) {
  // JSON has no way to write NaN or an infinity.
  if (!std::isfinite(score)) return Json::null();
  // The shortest form of a float takes about 15 characters at worst, as in -1.1754944e-38, so
  // to_chars cannot run out of room here and its error code is not looked at.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, score);
  double shortest = 0;
  // The text has no terminating zero, so written.ptr marks its end. Reading it as a double is what
  // drops the float's noise: 0.1f is written as "0.1" and comes back as the double 0.1.
  std::from_chars(text, written.ptr, shortest);
  return Json::number(shortest);
}

Json search_result_json(const fs::search::SearchResult& r) {
  Json o = Json::object();
  o.set("path", Json(r.path));
  o.set("name", Json(r.name));
  o.set("relative_path", Json(r.relative_path));
  o.set("snippet", Json(r.snippet));
  o.set("score", score_json(r.score));
  return o;
}

// Used by list_pages and handed to prefetch_listing as well, so a prefetched tree has the same
// shape as one taken on request.
Result<Json> page_tree(const std::string& dir) {
  const auto nodes = FW_TRY(fs::list_pages(dir));
  return array_of(nodes, tree_node_json);
}

// A listing older than this is taken again: the page shows it before its watcher stands.
constexpr std::chrono::seconds kPrefetchFresh{10};

Result<Json> list_pages(const Args& a, const App&) {
  const auto dir = FW_TRY(a.text("dir"));
  // This has to come before the prefetched listing is taken, because that listing is returned
  // without a new call to fs::list_pages that could refuse the folder.
  FW_TRY(fs::confine_to_wiki(dir));  // as the listing itself would refuse it
  // When no fresh enough listing is waiting for this folder, control falls through and the tree is
  // read now.
  if (auto prefetched = take_prefetched_listing(dir, kPrefetchFresh)) return std::move(*prefetched);
  return page_tree(dir);
}

Result<Json> list_all_pages(const Args& a, const App&) {
  const auto dir = FW_TRY(a.text("dir"));
  const auto pages = FW_TRY(fs::list_all_pages(dir));
  return array_of(pages, page_meta_json);
}

Result<Json> get_page_meta(const Args& a, const App&) {
  const auto path = FW_TRY(a.text("path"));
  const auto wiki_dir = FW_TRY(a.text("wikiDir"));
  const auto meta = FW_TRY(fs::get_page_meta(path, wiki_dir));
  return page_meta_json(meta);
}

Result<Json> list_files_recursive(const Args& a, const App&) {
  const auto dir = FW_TRY(a.text("dir"));
  const auto files = FW_TRY(fs::list_files_recursive(dir));
  // The paths are plain strings, so the result is a flat array of strings rather than of objects
  // as in list_all_pages.
  return array_of(files, [](const std::string& path) { return Json(path); });
}

Result<Json> wiki_stats(const Args& a, const App&) {
  const auto dir = FW_TRY(a.text("dir"));
  const auto stats = FW_TRY(fs::wiki_stats(dir));
  return wiki_stats_json(stats);
}

Result<Json> search_pages(const Args& a, const App&) {
  const auto dir = FW_TRY(a.text("dir"));
  const auto query = FW_TRY(a.text("query"));
  // With no index open yet the search builds one in `dir`: only ever inside the wiki.
  FW_TRY(fs::confine_to_wiki(dir));
  // A failed search fails this command, whereas the assistant's search_or_nothing turns the same
  // failure into an empty result.
  const auto results = FW_TRY(fs::search::grep_wiki(dir, query));
  return array_of(results, search_result_json);
}

// The names are the keys of the table. The array has static storage, so it is still there after
// listing_commands returns.
constexpr Command kCommands[] = {
    {"list_pages", Mode::Sync, list_pages},
    {"list_all_pages", Mode::Sync, list_all_pages},
    {"get_page_meta", Mode::Sync, get_page_meta},
    {"list_files_recursive", Mode::Sync, list_files_recursive},
    {"wiki_stats", Mode::Sync, wiki_stats},
    {"search_pages", Mode::Sync, search_pages},
};

}  // namespace

CommandTable listing_commands() { return kCommands; }

void prefetch_wiki_listing() {
  // Best effort: when the settings cannot be loaded, or the wiki folder is unset or empty, nothing
  // is prefetched and no error is reported. A later list_pages then reads the tree itself.
  auto settings = config::load_settings_from(config::settings_path());
  if (settings && settings->wiki_dir && !settings->wiki_dir->empty()) prefetch_listing(*settings->wiki_dir, page_tree);
}

}  // namespace fw::commands
