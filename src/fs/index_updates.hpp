// Where the file store tells the wiki index about the pages it changed. Every command that
// calls these ignores their failure: a page on disk is never held back by its index entry.
//
// By default the calls go to the wiki search (fs/search.hpp). Tests install a recorder to
// see which calls a command makes.
//
// Thread safety: index_updates() may be called from any thread; replacing the receiver
// while commands run is not allowed.
#pragma once

#include <string>

#include "base/error.hpp"

namespace fw::fs {

class IndexUpdates {
 public:
  virtual ~IndexUpdates() = default;
  virtual Result<void> upsert_page(const std::string& wiki_dir, const std::string& page_path, const std::string& name,
                                   const std::string& relative_path, const std::string& body) = 0;
  virtual Result<void> remove_from_index(const std::string& page_path) = 0;
  virtual Result<void> rebuild_index(const std::string& wiki_dir) = 0;
};

IndexUpdates& index_updates();

// Installs `receiver` (not owned; nullptr restores the wiki search). For tests.
void set_index_updates(IndexUpdates* receiver);

}  // namespace fw::fs
