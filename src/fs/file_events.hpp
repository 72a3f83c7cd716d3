// Where the folder watcher reports the changes it sees. The file store knows nothing of the
// page or of how a change reaches it; the command layer passes a receiver in.
//
// Thread safety: file_changed is called on the watcher's own thread.
#pragma once

#include <string>

namespace fw::fs {

struct FileChangedPayload {
  std::string path;  // absolute, as text
  std::string kind;  // "create", "modify", "remove" or "other"
};

class FileEvents {
 public:
  virtual ~FileEvents() = default;
  // A failure to pass the change on is the receiver's to ignore.
  virtual void file_changed(const FileChangedPayload& change) = 0;
};

}  // namespace fw::fs
