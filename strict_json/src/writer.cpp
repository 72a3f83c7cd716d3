// write_compact, write_pretty: Value to JSON text.
//
// The layout is the one our stored files were always written in (meta files are compared
// byte for byte): compact has no white space at all; pretty puts one member or element on
// a line, two spaces a level, `"key": value`, and writes empty containers as {} and [].

#include <string>

#include "strict_json/json.hpp"

namespace strict_json {

namespace {

void write_string(std::string_view s, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default:
        if (c >= 0x20) continue;  // everything else, non-ASCII and 0x7f included, goes raw
    }
    out.append(s.substr(run, i - run));
    run = i + 1;
    if (escape) {
      out += escape;
    } else {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.substr(run));
  out.push_back('"');
}

void write_scalar(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Kind::UInt: out += std::to_string(v.as_uint()); break;
    case Kind::Int: out += std::to_string(v.as_int()); break;
    case Kind::Float: out += format_float(v.as_float()); break;
    case Kind::String: write_string(v.as_string(), out); break;
    case Kind::Array:
    case Kind::Object: break;
  }
}

// `pretty` < 0 writes compact; otherwise it is the nesting level of `v`.
void write_value(const Value& v, int pretty, std::string& out) {
  auto new_line = [&](int level) {
    if (pretty < 0) return;
    out.push_back('\n');
    out.append(2 * static_cast<size_t>(level), ' ');
  };
  const int inner = pretty < 0 ? pretty : pretty + 1;
  if (v.is_array()) {
    out.push_back('[');
    for (size_t i = 0; i < v.items().size(); ++i) {
      if (i) out.push_back(',');
      new_line(inner);
      write_value(v.items()[i], inner, out);
    }
    if (!v.items().empty()) new_line(pretty);
    out.push_back(']');
  } else if (v.is_object()) {
    out.push_back('{');
    for (size_t i = 0; i < v.members().size(); ++i) {
      const Member& m = v.members()[i];
      if (i) out.push_back(',');
      new_line(inner);
      write_string(m.key, out);
      out += pretty < 0 ? ":" : ": ";
      write_value(m.value, inner, out);
    }
    if (!v.members().empty()) new_line(pretty);
    out.push_back('}');
  } else {
    write_scalar(v, out);
  }
}

}  // namespace

std::string write_compact(const Value& v) {
  std::string out;
  write_value(v, -1, out);
  return out;
}

std::string write_pretty(const Value& v) {
  std::string out;
  write_value(v, 0, out);
  return out;
}

}  // namespace strict_json
