#include "fs/enex/enex_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iostream>
#include <unordered_map>
#include <vector>

#include <teralith_common/try.hpp>

#include "base/base64.hpp"
#include "base/text_file.hpp"
#include "base/unicode_text.hpp"
#include "fs/attachments.hpp"
#include "fs/disk.hpp"
#include "fs/enex/enex_reader.hpp"
#include "fs/enex/enml.hpp"
#include "fs/enex/md5.hpp"
#include "fs/names.hpp"
#include "fs/path_text.hpp"
#include "fs/wiki_scope.hpp"

namespace fw::fs::enex {

namespace stdfs = std::filesystem;

namespace {

// 255 bytes per file name, less "-" and up to ten counter digits and ".md".
constexpr size_t kMaxNameBytes = 240;
constexpr size_t kMaxNameChars = 200;

std::unexpected<Error> fail_with(const std::string& prefix, const Error& e) { return fail(prefix + e.message); }

}  // namespace

std::string sanitize_file_name(std::string_view title) {
  std::string out(title);
  for (char& c : out) {
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '-';
  }
  return out;
}

std::string page_name_for_title(std::string_view title) {
  const std::string clean = sanitize_file_name(title);
  const std::string_view trimmed = unicode::trim_white_space(clean);
  if (trimmed.empty()) return "untitled";
  return std::string(unicode::cut(trimmed, kMaxNameChars, kMaxNameBytes));
}

namespace {

// Where an attachment went and how a page shows it.
struct StoredResource {
  std::string hash;           // MD5 of the bytes, lowercase hexadecimal
  std::string relative_path;  // "_resources/<name>"
  bool is_image = false;
  bool shown = false;
};

StoredResource* find_resource(std::vector<StoredResource>& stored, std::string_view hash) {
  for (auto& r : stored) {
    if (r.hash == hash) return &r;
  }
  return nullptr;
}

std::string markup_for(StoredResource& r) {
  r.shown = true;
  if (r.is_image) return "![[" + r.relative_path + "]]";
  std::string target;
  for (char c : r.relative_path) target += c == ' ' ? std::string("%20") : std::string(1, c);
  return "[" + r.relative_path.substr(std::string_view("_resources/").size()) + "](" + target + ")";
}

// A usable file name for an attachment: the export's own name made safe, else
// "attachment" with an extension from the media type.
std::string attachment_name(const EnexResource& res) {
  std::string name(unicode::trim_white_space(sanitize_file_name(res.file_name)));
  if (name.size() > kMaxNameBytes) {
    const auto parts = path_text::split_extension(name);
    const std::string ext = parts.extension ? "." + *parts.extension : "";
    name = ext.size() < kMaxNameBytes / 2
               ? std::string(unicode::cut(parts.stem, SIZE_MAX, kMaxNameBytes - ext.size())) + ext
               : std::string(unicode::cut(name, SIZE_MAX, kMaxNameBytes));
  }
  if (is_plain_name(name)) return name;
  const size_t slash = res.mime.find('/');
  std::string ext = slash == std::string::npos ? std::string() : res.mime.substr(slash + 1);
  if (ext == "jpeg") ext = "jpg";
  const bool usable = !ext.empty() && ext.size() <= 8 &&
                      ext.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
  return usable ? "attachment." + ext : "attachment";
}

// Stores the note's attachments, in note order, each with the MD5 the content refers to it by.
std::vector<StoredResource> store_resources(const EnexNote& note, const stdfs::path& folder) {
  std::vector<StoredResource> stored;
  for (const auto& res : note.resources) {
    std::string base64;
    for (char c : res.data_base64) {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') base64 += c;
    }
    auto bytes = base64::decode(base64);
    if (!bytes) {
      std::cerr << "[import] attachment of 《" << note.title << "》 not readable: " << bytes.error().message << "\n";
      continue;
    }
    std::string hash = md5_hex(*bytes);
    if (find_resource(stored, hash)) continue;  // the same bytes twice: one file serves both
    auto name = write_unique_file(folder, attachment_name(res), *bytes);
    if (!name) {
      std::cerr << "[import] attachment of 《" << note.title << "》 not saved: " << name.error().message << "\n";
      continue;
    }
    stored.push_back({std::move(hash), "_resources/" + *name, res.mime.starts_with("image/"), false});
  }
  return stored;
}

std::string note_markdown(const EnexNote& note, std::vector<StoredResource>& resources) {
  std::string text = enml_to_markdown(note.content, [&](std::string_view hash, std::string_view) {
    std::string key(hash);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    StoredResource* r = find_resource(resources, key);
    return r ? markup_for(*r) : std::string();
  });
  // Attachments the content does not show stay reachable from the page.
  for (auto& r : resources) {
    if (!r.shown) text += (text.empty() ? "" : "\n\n") + markup_for(r);
  }
  return text;
}

// Writes the page under the first free name "{name}.md", "{name}-1.md", …; never replaces
// or writes through an existing entry. Gives the file name or the operating system's error.
// `next_counter` remembers, per name, where the search ends: every name below it is taken,
// so a thousand notes of one title cost one try each, not a thousand.
Result<std::string> write_note_page(const stdfs::path& folder, const std::string& name, const std::string& text,
                                    std::unordered_map<std::string, unsigned>& next_counter) {
  for (unsigned& counter = next_counter[name];; ++counter) {
    const std::string file = counter == 0 ? name + ".md" : name + "-" + std::to_string(counter) + ".md";
    if (disk::exists(folder / file)) continue;
    auto created = disk::create_new_file(folder / file, text);
    if (!created && created.error().os_code == EEXIST) continue;
    if (!created) return std::unexpected(created.error());
    ++counter;
    return file;
  }
}

// Far above any real export, which is read whole into memory: a mistaken pick (a device,
// an endless file) must not exhaust it.
constexpr off_t kMaxExportBytes = off_t{1} << 30;

// Reads the export: a regular file of at most kMaxExportBytes, as UTF-8 text. The file is
// opened without blocking, so a pipe that nobody writes to cannot hold the window.
Result<std::string> read_export(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail_os(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail_os(errno);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const auto too_large = [] { return fail("the export is larger than 1 GiB"); };
  if (st.st_size > kMaxExportBytes) return too_large();
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size) + 1);  // one more byte tells a file that grew
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > static_cast<size_t>(kMaxExportBytes)) return too_large();
      bytes.resize(std::min(bytes.size() * 2, static_cast<size_t>(kMaxExportBytes) + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_os(errno);
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.resize(filled);
  if (!is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

Result<stdfs::path> import_target(const stdfs::path& wiki, const std::string& sub_dir) {
  if (auto made = disk::create_folder_all(wiki); !made) return fail_with("Failed to create wiki dir: ", made.error());
  const std::string sub(unicode::trim_white_space(sub_dir));
  if (sub.empty()) return wiki;
  if (sub.find("..") != std::string::npos || sub.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return fail("Invalid subdirectory name: " + sub);
  }
  const stdfs::path target = wiki / sub;
  if (auto made = disk::create_folder_all(target); !made) {
    return fail_with("Failed to create subdirectory: ", made.error());
  }
  std::error_code ec;
  const stdfs::path wiki_real = stdfs::canonical(wiki, ec);
  if (ec) return fail_with("Failed to canonicalize wiki path: ", os_error(ec.value()));
  const stdfs::path target_real = stdfs::canonical(target, ec);
  if (ec) return fail_with("Failed to canonicalize target path: ", os_error(ec.value()));
  if (!is_within(target_real, wiki_real)) {
    ::rmdir(target.c_str());  // only when it is an empty folder we may just have made
    return fail("Subdirectory escapes wiki root");
  }
  return target_real;
}

}  // namespace

Result<ImportResult> import_enex(const std::string& path, const std::string& wiki_dir, const std::string& sub_dir) {
  const auto wiki_root = FW_TRY(current_wiki_folder());
  const auto wiki = FW_TRY(confine(wiki_dir, wiki_root));
  // The export is a file the user picked in a dialog: it may lie anywhere.
  auto xml = read_export(path);
  if (!xml) return fail_with("Failed to read file: ", xml.error());
  auto notes = read_enex(*xml);
  if (!notes) return fail("XML parse error: " + notes.error().message);
  xml->clear();
  xml->shrink_to_fit();

  const auto target = FW_TRY(import_target(wiki, sub_dir));
  const auto resources = FW_TRY(confine(path_text::join(wiki_dir, "_resources"), wiki_root));

  ImportResult result;
  std::unordered_map<std::string, unsigned> next_counter;
  for (const auto& note : *notes) {
    if (note.encrypted) {
      result.skipped.push_back("《" + note.title + "》（加密内容）");
      continue;
    }
    auto stored = store_resources(note, resources);
    const std::string text = note_markdown(note, stored);
    auto file = write_note_page(target, page_name_for_title(note.title), text, next_counter);
    if (file) result.imported.push_back(*file);
    else result.skipped.push_back("《" + note.title + "》（写入失败: " + file.error().message + "）");
  }
  return result;
}

}  // namespace fw::fs::enex
