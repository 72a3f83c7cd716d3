#include "fs/attachments.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/atomic_file.hpp"
#include "base/base64.hpp"
#include "base/text_file.hpp"
#include "fs/disk.hpp"
#include "fs/file_commands.hpp"
#include "fs/names.hpp"
#include "fs/path_text.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs {

namespace stdfs = std::filesystem;

Result<std::string> write_unique_file(const stdfs::path& folder, const std::string& name, std::string_view bytes) {
  if (auto made = disk::create_folder_all(folder); !made) return std::unexpected(made.error());
  const auto parts = path_text::split_extension(name);
  std::string candidate = name;
  for (unsigned counter = 2;; ++counter) {
    if (!disk::exists(folder / candidate)) {
      auto created = disk::create_new_file(folder / candidate, bytes);
      if (created) return candidate;
      if (created.error().os_code != EEXIST) return std::unexpected(created.error());
    }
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

Result<Json> save_resource(const std::string& wiki_dir, const std::string& page_path, const std::string& file_name,
                           const std::string& data_base64) {
  auto wiki = current_wiki_folder();
  if (!wiki) return std::unexpected(wiki.error());
  if (auto inside = confine(wiki_dir, *wiki); !inside) return std::unexpected(inside.error());
  if (!path_text::relative_to(page_path, wiki_dir)) return fail("Page path is not under wiki directory");
  if (!is_plain_name(file_name)) return fail("Invalid file name: " + file_name);
  auto bytes = decode_base64(data_base64);
  if (!bytes) return std::unexpected(bytes.error());
  // "_resources" may be a link; what it leads to must still be inside the wiki.
  auto folder = confine(path_text::join(wiki_dir, "_resources"), *wiki);
  if (!folder) return std::unexpected(folder.error());
  auto stored = write_unique_file(*folder, file_name, *bytes);
  if (!stored) return std::unexpected(stored.error());
  return Json("_resources/" + *stored);
}

Result<Json> read_binary_base64(const std::string& path) {
  auto file = confine_to_wiki(path);
  if (!file) return std::unexpected(file.error());
  auto bytes = read_binary_file(*file);
  if (!bytes) return std::unexpected(bytes.error());
  return Json(base64::encode(*bytes));
}

Result<Json> write_binary_base64(const std::string& path, const std::string& data_base64) {
  auto bytes = decode_base64(data_base64);
  if (!bytes) return std::unexpected(bytes.error());
  auto file = confine_to_wiki(path);
  if (!file) return std::unexpected(file.error());
  if (auto made = disk::create_folder_all(file->parent_path()); !made) return std::unexpected(made.error());
  // Replaced atomically like a page, so a sync that stops half-way never leaves a torn
  // attachment; the file keeps the permission bits it had, and a new one gets the usual.
  AtomicWriteOptions options;
  struct stat st;
  options.mode = ::stat(file->c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777)
                                                                         : (0666 & ~disk::creation_mask());
  if (auto written = write_file_atomically(*file, *bytes, options); !written) return std::unexpected(written.error());
  return Json::null();
}

}  // namespace fw::fs
