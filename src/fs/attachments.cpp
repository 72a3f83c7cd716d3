/*
 * Moves attachment bytes between Base64 text and files in the wiki folder. The Base64 functions
 * confine their paths, while write_unique_file does not check its folder or name, so a caller must
 * have done that. save_resource runs all its checks and the decoding before write_unique_file
 * makes a folder or file. New attachments get a free name, whereas write_binary_base64 replaces
 * the file at the path it is given.
 */
#include "fs/attachments.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <teralith_common/try.hpp>

#include "base/atomic_file.hpp"
#include "base/base64.hpp"
#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/names.hpp"
#include "fs/path_text.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace stdfs = std::filesystem;

Result<std::string> write_unique_file(const stdfs::path& folder, const std::string& name, std::string_view bytes) {
  FW_TRY(disk::create_folder_all(folder));
  const auto parts = path_text::split_extension(name);
  std::string candidate = name;
  for (unsigned counter = 2;; ++counter) {
    // This check only spares a create that would fail; the exclusive create decides. A dangling
    // link looks free here, and another writer may take the name in between: both end in EEXIST
    // and move on to the next counter.
    if (!disk::exists(folder / candidate)) {
      auto created = disk::create_new_file(folder / candidate, bytes);
      if (created) return candidate;
      if (created.error().os_code != EEXIST) return std::unexpected(created.error());
    }
    // Built from the original stem each time, so "a.png" is followed by "a-2.png" and "a-3.png",
    // not "a-2-3.png".
    candidate = parts.stem + "-" + std::to_string(counter) + (parts.extension ? "." + *parts.extension : "");
  }
}

namespace {

Result<std::string> decode_base64(const std::string& text) {
  auto bytes = base64::decode(text);
  if (!bytes) return fail("Base64 decode error: " + bytes.error().message);
  return bytes;
}

}  // namespace

Result<std::string> save_resource(const std::string& wiki_dir, const std::string& page_path,
                                  const std::string& file_name, const std::string& data_base64) {
  const auto wiki = FW_TRY(current_wiki_folder());
  FW_TRY(confine(wiki_dir, wiki));
  // The page path is only checked, and does not influence where the file is stored.
  if (!path_text::relative_to(page_path, wiki_dir)) return fail("Page path is not under wiki directory");
  if (!is_plain_name(file_name)) return fail("Invalid file name: " + file_name);
  const auto bytes = FW_TRY(decode_base64(data_base64));
  // "_resources" may be a link; what it leads to must still be inside the wiki.
  const auto folder = FW_TRY(confine(path_text::join(wiki_dir, "_resources"), wiki));
  const auto name = FW_TRY(write_unique_file(folder, file_name, bytes));
  return "_resources/" + name;
}

Result<std::string> read_binary_base64(const std::string& path) {
  const auto file = FW_TRY(confine_to_wiki(path));
  const auto bytes = FW_TRY(read_binary_file(file));
  return base64::encode(bytes);
}

Result<void> write_binary_base64(const std::string& path, const std::string& data_base64) {
  const auto bytes = FW_TRY(decode_base64(data_base64));
  const auto file = FW_TRY(confine_to_wiki(path));
  FW_TRY(disk::create_folder_all(file.parent_path()));
  // Replaced atomically like a page, so a sync that stops half-way never leaves a torn
  // attachment; the file keeps the permission bits it had, and a new one gets the usual.
  AtomicWriteOptions options;
  // An existing 0600 file stays 0600; a new one under the mask 022 gets 0666 & ~022 = 0644.
  struct stat st;
  options.mode = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777)
                                                                       : (0666 & ~disk::creation_mask());
  return write_file_atomically(file, bytes, options);
}

}  // namespace fw::fs
