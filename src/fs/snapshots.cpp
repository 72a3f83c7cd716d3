#include "fs/snapshots.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <teralith_common/try.hpp>

#include "base/atomic_file.hpp"
#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/names.hpp"
#include "fs/path_text.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace stdfs = std::filesystem;

namespace {

struct PlannedCopy {
  stdfs::path source;
  std::string target_text;
};

Result<void> copy_keeping_mode(const stdfs::path& source, const stdfs::path& target) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return fail_os(errno);
  const auto bytes = FW_TRY(read_binary_file(source));
  // Through a temporary file and a rename: a link left at the target is replaced, never
  // written through.
  AtomicWriteOptions options;
  options.mode = st.st_mode & 07777;
  return write_file_atomically(target, bytes, options);
}

}  // namespace

Result<std::string> snapshot_paths(const std::string& wiki_dir, const std::vector<std::string>& rel_paths,
                                   const std::string& label) {
  // The settings are read once; every path of the call is confined against that folder.
  const auto wiki = FW_TRY(current_wiki_folder());
  FW_TRY(confine(wiki_dir, wiki));
  if (!is_plain_name(label)) return fail("Invalid snapshot label: " + label);
  const std::string snapshot = path_text::join(path_text::join(wiki_dir, ".ferrowood-backup"), label);

  // Every name is checked before anything is copied, so a refused call touches nothing.
  std::vector<PlannedCopy> plan;
  for (const auto& rel : rel_paths) {
    if (!is_plain_relative_path(rel)) return fail("Invalid snapshot path: " + rel);
    const auto source = FW_TRY(confine(path_text::join(wiki_dir, rel), wiki));
    if (!disk::is_regular_file(source)) continue;  // missing, a folder or anything else: skipped
    plan.push_back({source, path_text::join(snapshot, rel)});
  }
  for (const auto& copy : plan) {
    const auto target = FW_TRY(confine(copy.target_text, wiki));
    FW_TRY(disk::create_folder_all(target.parent_path()));
    FW_TRY(copy_keeping_mode(copy.source, target));
  }
  return to_lossy_utf8(snapshot);
}

}  // namespace fw::fs
