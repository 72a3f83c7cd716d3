// A wiki folder for the file store's tests: a temporary folder named as the wiki in a
// private settings file, a recorder in place of the wiki index, and short helpers to call
// commands on it and to look at the disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "fs/index_updates.hpp"
#include "support/test_env.hpp"

namespace fw::testing {

// Records what the file store asks of the index; can be told to fail every call.
class RecordingIndex final : public fs::IndexUpdates {
 public:
  Result<void> upsert_page(const std::string& wiki_dir, const std::string& page_path, const std::string& name,
                           const std::string& relative_path, const std::string& body) override;
  Result<void> remove_from_index(const std::string& page_path) override;
  Result<void> rebuild_index(const std::string& wiki_dir) override;

  // One line per call: "upsert <path> | <name> | <relative path> | <body>", "remove <path>",
  // "rebuild <folder>".
  std::vector<std::string> calls() const;
  void clear();
  bool failing = false;
  std::string last_upsert_wiki = "<no upsert>";

 private:
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

class WikiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& wiki() const { return wiki_; }
  std::string w(const std::string& relative) const { return (wiki_ / relative).string(); }
  // Calls the command with the arguments in order; "ok:<json>" or "err:<message>".
  std::string call(const std::string& command,
                   std::initializer_list<std::pair<std::string, strict_json::Value>> args);
  void put(const std::string& relative, const std::string& bytes) const;
  std::string get(const std::string& relative) const;
  bool has(const std::string& relative) const;
  // Every entry below the wiki as "relative path" (folders end with "/"), sorted.
  std::vector<std::string> listing() const;
  // Sets the modification time of a wiki entry (links not followed).
  void set_mtime(const std::string& relative, int64_t seconds, long nanoseconds = 0) const;

  TempDir root_;
  ConfigHome home_;
  RecordingIndex index_;
  std::filesystem::path wiki_;
};

using Json = strict_json::Value;
inline Json J(const std::string& s) { return Json(s); }

}  // namespace fw::testing
