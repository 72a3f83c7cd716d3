#include "fs/wiki_scope.hpp"

#include <teralith_common/try.hpp>

#include "config/settings_file.hpp"

namespace fw::fs {

namespace stdfs = std::filesystem;

bool is_within(const stdfs::path& path, const stdfs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator adds an empty last component
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

bool leads_inside(const stdfs::path& path, const stdfs::path& wiki) {
  // weakly_canonical stops at a dangling link, so follow the links by hand first: a link to
  // a missing file outside the wiki still points outside. The hop limit is the system's own.
  stdfs::path target = path;
  std::error_code ec;
  for (int hops = 0; hops < 40 && stdfs::is_symlink(target, ec); ++hops) {
    const stdfs::path next = stdfs::read_symlink(target, ec);
    if (ec) return false;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  const stdfs::path resolved = stdfs::weakly_canonical(target, ec);
  return !ec && is_within(resolved.lexically_normal(), wiki);
}

Result<stdfs::path> current_wiki_folder() {
  const auto settings = FW_TRY(config::load_settings_from(config::settings_path()));
  if (!settings.wiki_dir || settings.wiki_dir->empty()) return fail("no wiki folder is set");
  std::error_code ec;
  stdfs::path resolved = stdfs::weakly_canonical(stdfs::path(*settings.wiki_dir), ec);
  if (ec) return fail_os(ec.value());
  return resolved;
}

Result<stdfs::path> confine(const std::string& path, const stdfs::path& wiki) {
  const stdfs::path given(path);
  auto outside = [&] { return fail("path is outside the wiki folder: " + path); };
  if (path.empty() || !given.is_absolute() || path.find('\0') != std::string::npos) return outside();
  const stdfs::path normal = given.lexically_normal();
  std::error_code ec;
  // The folder part, with its links resolved, decides where an operation on the name lands.
  stdfs::path name = normal.filename();
  stdfs::path folder = normal.parent_path();
  if (name.empty()) {  // "/wiki/sub/" names the folder "sub"
    name = folder.filename();
    folder = folder.parent_path();
  }
  const stdfs::path resolved_folder = stdfs::weakly_canonical(folder, ec);
  if (ec) return fail_os(ec.value());
  const stdfs::path target = name.empty() ? resolved_folder : resolved_folder / name;
  // What the name itself points to (when it is a link) must stay inside too.
  const stdfs::path resolved_target = stdfs::weakly_canonical(target, ec);
  if (ec) return fail_os(ec.value());
  if (!is_within(target, wiki) || !is_within(resolved_target, wiki)) return outside();
  return target;
}

Result<stdfs::path> confine_entry(const std::string& path, const stdfs::path& wiki) {
  auto target = confine(path, wiki);
  if (target && *target == wiki) return fail("path is outside the wiki folder: " + path);
  return target;
}

Result<stdfs::path> confine_to_wiki(const std::string& path) {
  const auto wiki = FW_TRY(current_wiki_folder());
  return confine(path, wiki);
}

}  // namespace fw::fs
