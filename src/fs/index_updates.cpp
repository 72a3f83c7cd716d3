/*
 * Forwards page changes to one process-wide receiver, held in an atomic pointer that starts at a
 * static object passing each call on to the wiki search. A reference already fetched keeps naming
 * the old receiver after a replacement.
 */
#include "fs/index_updates.hpp"

#include <atomic>

#include "fs/search.hpp"

namespace fw::fs {

namespace {

class WikiSearchUpdates final : public IndexUpdates {
 public:
  Result<void> upsert_page(const std::string& wiki_dir, const std::string& page_path, const std::string& name,
                           const std::string& relative_path, const std::string& body) override {
    return search::upsert_page(wiki_dir, page_path, name, relative_path, body);
  }
  Result<void> remove_from_index(const std::string& page_path) override {
    return search::remove_from_index(page_path);
  }
  Result<void> rebuild_index(const std::string& wiki_dir) override { return search::rebuild_index(wiki_dir); }
};

WikiSearchUpdates g_wiki_search;
std::atomic<IndexUpdates*> g_receiver{&g_wiki_search};

}  // namespace

IndexUpdates& index_updates() { return *g_receiver.load(std::memory_order_acquire); }

// The release store pairs with the acquire load above, so a thread that gets the new receiver also
// sees it fully built.
void set_index_updates(IndexUpdates* receiver) {
  g_receiver.store(receiver ? receiver : &g_wiki_search, std::memory_order_release);
}

}  // namespace fw::fs
