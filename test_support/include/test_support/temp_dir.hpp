// A fresh folder under the system's temporary folder, removed with everything in it when
// the test ends. Shared by the engine's tests and the back end's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fw::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Resolved, so that comparisons with resolved paths hold (the temporary folder may be a link).
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void write(const std::string& name, const std::string& content) const;
  // Replaces the file in one step, so a concurrent reader never sees it half written.
  void replace(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;
  // The names directly inside, sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

}  // namespace fw::testing
