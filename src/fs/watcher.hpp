// The folder watcher: reports every change of a ".md" path below the wiki folder to the
// web interface as a "file-changed" event. One watcher runs at a time; "watch_wiki_dir"
// replaces the previous one and starts a full index rebuild, which waits for the previous
// rebuild (a rebuild that has not started yet when a newer one is asked for is dropped).
//
// Thread safety: stop_watching() and the command may be called from any thread.
#pragma once

#include <string>

#include <strict_json/json.hpp>

namespace fw::fs {

struct FileChangedPayload {
  std::string path;  // absolute, as text
  std::string kind;  // "create", "modify", "remove" or "other"
};
strict_json::Value to_json(const FileChangedPayload& p);

// Ends the current watcher (if any) and waits for it; drops rebuilds that have not started
// and waits for the one running.
void stop_watching();

}  // namespace fw::fs
