// The folder watcher: reports every change of a ".md" path below the wiki folder to its
// receiver (fs/file_events.hpp). One watcher runs at a time; watch_wiki_dir replaces the
// previous one and starts a full index rebuild, which waits for the previous rebuild (a
// rebuild that has not started yet when a newer one is asked for is dropped).
//
// Thread safety: watch_wiki_dir and stop_watching may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "base/error.hpp"
#include "fs/file_events.hpp"

namespace fw::fs {

// Starts watching `dir` (which must lie inside the wiki folder that the settings name) in
// place of the previous watcher, reporting to `events`, and starts a full index rebuild.
// Returns once the folders are watched; a watcher that cannot start says so on standard
// error, and the call still succeeds.
Result<void> watch_wiki_dir(std::shared_ptr<FileEvents> events, const std::string& dir);

// Ends the current watcher (if any) and waits for it; drops rebuilds that have not started
// and waits for the one running.
void stop_watching();

}  // namespace fw::fs
