/*
 * Makes one pass over the text, jumping from one "<" or "&" to the next and copying the stretch
 * between them unchanged. References are rewritten, while comments, CDATA sections, processing
 * instructions and declarations are copied whole, so an "&" inside them stays as it is. The
 * helpers for references and copied constructs append to the same output and return the index
 * where the scan resumes.
 */
#include "fs/enex/html_entities.hpp"

#include <array>

namespace fw::fs::enex {

namespace {

// Bytes from 0x80 up count as name characters, so a name with multi-byte UTF-8 letters is taken
// whole without decoding it.
bool is_name_start(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || u >= 0x80;
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool is_predefined(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kPredefined = {"lt", "gt", "amp", "apos", "quot"};
  for (auto p : kPredefined) {
    if (name == p) return true;
  }
  return false;
}

// Copies from `xml[i]` up to and including `end` (or to the end of the text).
size_t copy_through(std::string_view xml, size_t i, std::string_view end, std::string& out) {
  const size_t at = xml.find(end, i);
  const size_t stop = at == std::string_view::npos ? xml.size() : at + end.size();
  out.append(xml.substr(i, stop - i));
  return stop;
}

}  // namespace

size_t declaration_length(std::string_view xml) {
  size_t j = 2;
  // Brackets count only outside quotes, and ">" ends the declaration only when none is open: in
  // <!DOCTYPE a [<!ENTITY x "]">]> the quoted "]" and the inner ">" are both passed over.
  int brackets = 0;
  char quote = 0;
  for (; j < xml.size(); ++j) {
    const char c = xml[j];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      return j + 1;
    }
  }
  return xml.size();
}

namespace {

// A reference at `xml[i]` == '&'.
size_t rewrite_reference(std::string_view xml, size_t i, std::string& out) {
  // Only the "&" is written here; the caller copies the "#160;" after it as ordinary text.
  if (i + 1 < xml.size() && xml[i + 1] == '#') {  // character references are XML's own
    out += '&';
    return i + 1;
  }
  size_t j = i + 1;
  if (j < xml.size() && is_name_start(xml[j])) {
    while (j < xml.size() && is_name_char(xml[j])) ++j;
  }
  const std::string_view name = xml.substr(i + 1, j - i - 1);
  // Without a closing ";" only the "&" is consumed, and the scan goes on right behind it: "&copy
  // x" becomes "&amp;copy x".
  if (name.empty() || j >= xml.size() || xml[j] != ';') {
    out += "&amp;";
    return i + 1;
  }
  if (is_predefined(name)) {
    out.append("&").append(name).append(";");
  } else if (name == "nbsp") {
    out.append("&#160;");
  } else {
    out.append("&amp;").append(name).append(";");
  }
  return j + 1;
}

}  // namespace

std::string rewrite_html_entities(std::string_view xml) {
  std::string out;
  out.reserve(xml.size());
  size_t i = 0;
  while (i < xml.size()) {
    const size_t next = xml.find_first_of("<&", i);
    if (next == std::string_view::npos) {
      out.append(xml.substr(i));
      break;
    }
    out.append(xml.substr(i, next - i));
    i = next;
    const std::string_view rest = xml.substr(i);
    if (rest.starts_with("&")) i = rewrite_reference(xml, i, out);
    else if (rest.starts_with("<!--")) i = copy_through(xml, i, "-->", out);
    else if (rest.starts_with("<![CDATA[")) i = copy_through(xml, i, "]]>", out);
    else if (rest.starts_with("<?")) i = copy_through(xml, i, "?>", out);
    else if (rest.starts_with("<!")) {
      const size_t length = declaration_length(rest);
      out.append(rest.substr(0, length));
      i += length;
    }
    else {
      // An ordinary tag gives up only its "<", so its attribute values are scanned too: "?a=1&b=2"
      // becomes "?a=1&amp;b=2".
      out += '<';
      ++i;
    }
  }
  return out;
}

}  // namespace fw::fs::enex
