/*
 * Creates a uniquely named folder when the object is built, resolves every given name against it,
 * and deletes the whole tree when the object dies.
 */
#include "test_support/temp_dir.hpp"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fw::testing {

namespace stdfs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (stdfs::temp_directory_path() / "fwtest-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs this writable buffer; `pattern` holds the
  // real name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = stdfs::canonical(pattern);
}

TempDir::~TempDir() {
  // A test may have taken the write bit away to provoke a failure.
  std::error_code ec;
  stdfs::permissions(path_, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
  // The error_code forms keep a failed cleanup from throwing out of the destructor.
  stdfs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  std::ofstream(path_ / name, std::ios::binary) << content;
}

void TempDir::replace(const std::string& name, const std::string& content) const {
  // The partial file lies beside its target, so the rename stays within one folder; the write's
  // stream is closed before it.
  write(name + ".partial", content);
  stdfs::rename(path_ / (name + ".partial"), path_ / name);
}

// A file that cannot be opened reads as an empty string.
std::string TempDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> out;
  for (const auto& entry : stdfs::directory_iterator(path_)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace fw::testing
