/*
 * Works on paths as text, in two ways. Parent and relative paths are rebuilt from a list of
 * components, which drops doubled slashes and "." pieces; the last component is instead found by
 * scanning back from the end, giving a view without building a list. The extension helpers share
 * one rule for where an extension starts.
 */
#include "fs/path_text.hpp"

namespace fw::fs::path_text {

namespace {

// The names are views into the text given to split, which must outlive them.
struct Components {
  bool absolute = false;
  std::vector<std::string_view> names;
};

Components split(std::string_view path) {
  Components c;
  c.absolute = path.starts_with('/');
  size_t i = 0;
  // Taking j as the size at the last piece sets i to size + 1, which ends the loop. "/w//a/./b.md"
  // gives absolute with w, a and b.md; ".." is kept as a name.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") c.names.push_back(part);
    i = j + 1;
  }
  return c;
}

// Where the extension of a name begins (its last "."), or npos when it has none: a name
// whose only "." is its first character (".gitignore") has none.
size_t extension_dot(std::string_view name) {
  // In ".." the last "." is at 1, so the test for 0 does not cover it.
  const size_t dot = name.rfind('.');
  return dot == 0 || name == ".." ? std::string_view::npos : dot;
}

}  // namespace

std::string join(std::string_view base, std::string_view name) {
  if (name.starts_with('/') || base.empty()) return std::string(name);
  std::string out(base);
  if (!out.ends_with('/')) out += '/';
  out += name;
  return out;
}

std::optional<std::string> file_name(std::string_view path) {
  const auto name = last_component(path);
  if (!name) return std::nullopt;
  return std::string(*name);
}

std::optional<std::string_view> last_component(std::string_view path) {
  size_t end = path.size();
  while (end > 0) {
    // For "a/b/" the first round finds the slash at 3 and an empty piece, so end becomes 3; the
    // second finds "b".
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view part = path.substr(begin, end - begin);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") return part;
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return std::nullopt;
}

std::optional<std::string> parent(std::string_view path) {
  const Components c = split(path);
  if (c.names.empty()) return std::nullopt;
  std::string out = c.absolute ? "/" : "";
  // Stops before the last name: "/w/a/b.md" gives "/w/a", and "/a" leaves just "/".
  for (size_t i = 0; i + 1 < c.names.size(); ++i) {
    if (i > 0) out += '/';
    out += c.names[i];
  }
  return out;
}

StemAndExtension split_extension(std::string_view name) {
  const size_t dot = extension_dot(name);
  if (dot == std::string_view::npos) return {std::string(name), std::nullopt};
  // "archive." gives an empty extension, which differs from none.
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

bool has_md_extension(std::string_view path) {
  const auto name = last_component(path);
  if (!name) return false;
  const size_t dot = extension_dot(*name);
  return dot != std::string_view::npos && name->substr(dot + 1) == "md";
}

std::optional<std::string> relative_to(std::string_view path, std::string_view base) {
  const Components p = split(path);
  const Components b = split(base);
  if (p.absolute != b.absolute || p.names.size() < b.names.size()) return std::nullopt;
  for (size_t i = 0; i < b.names.size(); ++i) {
    // Whole names are compared, so "/w2/a.md" does not lie under "/w".
    if (p.names[i] != b.names[i]) return std::nullopt;
  }
  std::string out;
  for (size_t i = b.names.size(); i < p.names.size(); ++i) {
    if (!out.empty()) out += '/';
    out += p.names[i];
  }
  return out;
}

}  // namespace fw::fs::path_text
