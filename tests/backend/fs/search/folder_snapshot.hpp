// What a folder holds, to show that the wiki index changed nothing in it outside its own
// ".wiki_index".
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "fs/search/wiki_index.hpp"

namespace fw::fs::search {

// Every entry below `root`, links not followed and the index folder of the wiki folder
// `wiki` left out, by its path relative to `root`: its kind and permission bits; for a file
// its modification time and a hash of its bytes with their number, for a link its
// modification time and target. A folder's own time is left out: it changes with the names
// inside, which are all listed, and the wiki folder's with its index folder.
inline std::map<std::string, std::string> snapshot_outside_index(const std::filesystem::path& root,
                                                                 const std::filesystem::path& wiki) {
  namespace stdfs = std::filesystem;
  std::map<std::string, std::string> out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    if (it->path() == wiki / kIndexFolderName) {
      it.disable_recursion_pending();
      continue;
    }
    const auto rel = it->path().lexically_relative(root).string();
    struct stat st {};
    std::string& entry = out[rel];
    if (::lstat(it->path().c_str(), &st) != 0) {
      entry = "unreadable";
      continue;
    }
    entry = std::to_string(st.st_mode);
    if (!S_ISDIR(st.st_mode))
      entry += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISLNK(st.st_mode)) {
      entry += " -> " + stdfs::read_symlink(it->path()).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      entry += " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  return out;
}

}  // namespace fw::fs::search
