/*
 * Gives each test its own wiki folder on disk, named in private settings, and puts a recorder
 * where the file store expects the wiki index. Commands run through invoke, so their effects can
 * be checked in three places: the answer string, the files below the wiki and the recorded index
 * calls. The recorder is installed through a global pointer, so SetUp and TearDown must stay
 * paired.
 */
#include "support/wiki_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace fw::testing {

namespace stdfs = std::filesystem;

Result<void> RecordingIndex::upsert_page(const std::string& wiki_dir, const std::string& page_path,
                                         const std::string& name, const std::string& relative_path,
                                         const std::string& body) {
  std::lock_guard lock(mu_);
  // The call is recorded before the failure is decided, so a refused update still shows up in
  // calls(). The wiki folder is kept separately because the line doesn't include it.
  calls_.push_back("upsert " + page_path + " | " + name + " | " + relative_path + " | " + body);
  last_upsert_wiki = wiki_dir;
  if (failing) return fail("index refused");
  return {};
}

Result<void> RecordingIndex::remove_from_index(const std::string& page_path) {
  std::lock_guard lock(mu_);
  calls_.push_back("remove " + page_path);
  if (failing) return fail("index refused");
  return {};
}

Result<void> RecordingIndex::rebuild_index(const std::string& wiki_dir) {
  std::lock_guard lock(mu_);
  calls_.push_back("rebuild " + wiki_dir);
  if (failing) return fail("index refused");
  return {};
}

std::vector<std::string> RecordingIndex::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void RecordingIndex::clear() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

void WikiTest::SetUp() {
  wiki_ = root_.path() / "wiki";
  stdfs::create_directories(wiki_);
  home_.set_wiki_dir(wiki_);
  fs::set_index_updates(&index_);
}

// index_ is destroyed with the fixture, so the global pointer must be cleared first or it would
// dangle.
void WikiTest::TearDown() { fs::set_index_updates(nullptr); }

std::string WikiTest::call(const std::string& command,
                           std::initializer_list<std::pair<std::string, strict_json::Value>> args) {
  return invoke(command, object(args));
}

void WikiTest::put(const std::string& relative, const std::string& bytes) const {
  stdfs::create_directories((wiki_ / relative).parent_path());
  write_file(wiki_ / relative, bytes);
}

std::string WikiTest::get(const std::string& relative) const { return read_file(wiki_ / relative); }

bool WikiTest::has(const std::string& relative) const {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present. With the error code, a lookup failure doesn't throw.
  return stdfs::exists(stdfs::symlink_status(wiki_ / relative, ec));
}

std::vector<std::string> WikiTest::listing() const {
  std::vector<std::string> out;
  for (auto it = stdfs::recursive_directory_iterator(wiki_); it != stdfs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(wiki_).string();
    // is_directory follows links, so the second test keeps a link to a folder from being shown as
    // a folder. The iterator doesn't descend into such links by default.
    if (it->is_directory() && !it->is_symlink()) rel += "/";
    out.push_back(rel);
  }
  // Directory order is unspecified, so sorting makes the result comparable.
  std::sort(out.begin(), out.end());
  return out;
}

void WikiTest::set_mtime(const std::string& relative, int64_t seconds, long nanoseconds) const {
  // The first entry is the access time, which UTIME_OMIT leaves unchanged; only the modification
  // time is set.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (wiki_ / relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << relative;
}

}  // namespace fw::testing
