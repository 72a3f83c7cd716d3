#include "fs/enex/enml.hpp"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
#include <vector>

#include "base/unicode_text.hpp"
#include "fs/enex/html_entities.hpp"
#include "fs/enex/xml_reader.hpp"

namespace fw::fs::enex {

namespace {

// Nested lists deeper than this are written at this list's indent.
constexpr size_t kDeepestIndentedList = 16;

// The Markdown written both before and after an element's text, or none.
const char* emphasis_marker(std::string_view name) {
  if (name == "b" || name == "strong") return "**";
  if (name == "i" || name == "em") return "*";
  if (name == "s" || name == "del" || name == "strike") return "~~";
  return nullptr;
}

int heading_level(std::string_view name) {
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return name[1] - '0';
  return 0;
}

class MarkdownWriter final : public XmlHandler {
 public:
  explicit MarkdownWriter(const MediaMarkup& media) : media_(media) {}

  void start(const XmlTag& r) override {
    const std::string_view name = r.name();
    if (name == "a") {
      link_open_ = true;
      link_text_.clear();
      link_target_ = r.attribute("href");
    } else if (const char* marker = emphasis_marker(name)) {
      out_ += marker;
    } else if (name == "p" || name == "div") {
      line_start();
      out_ += '\n';
    } else if (int level = heading_level(name)) {
      line_start();
      out_ += '\n';
      out_.append(static_cast<size_t>(level), '#');
      out_ += ' ';
    } else if (name == "ul" || name == "ol") {
      lists_.push_back(name == "ol");
      counters_.push_back(0);
    } else if (name == "li") {
      list_item();
    } else if (name == "en-media") {
      add_media(r);
    }
  }

  void end(std::string_view name) override {
    if (name == "a") {
      if (link_target_) out_ += "[" + link_text_ + "](" + *link_target_ + ")";
      else out_ += link_text_;
      link_open_ = false;
      link_text_.clear();
      link_target_.reset();
    } else if (const char* marker = emphasis_marker(name)) {
      out_ += marker;
    } else if (name == "p" || name == "div" || heading_level(name)) {
      line_start();
      out_ += '\n';
    } else if (name == "li") {
      line_start();
    } else if (name == "ul" || name == "ol") {
      if (!lists_.empty()) lists_.pop_back();
      if (!counters_.empty()) counters_.pop_back();
    }
  }

  void empty(const XmlTag& r) override {
    const std::string_view name = r.name();
    if (name == "br") {
      out_ += '\n';
    } else if (name == "hr") {
      line_start();
      out_ += "\n---\n\n";
    } else if (name == "en-todo") {
      const auto checked = r.attribute("checked");
      out_ += checked && *checked == "true" ? "[x] " : "[ ] ";
    } else if (name == "en-media") {
      add_media(r);
    }
  }

  void text(std::string_view t) override {
    if (link_open_) link_text_ += t;
    else out_ += t;
  }
  void cdata(std::string_view t) override { text(t); }

  const std::string& output() const { return out_; }

 private:
  void line_start() {
    if (!out_.ends_with('\n')) out_ += '\n';
  }

  void list_item() {
    // Deeper lists keep the deepest indent: indenting every level would make the page grow
    // with the square of the depth (20,000 nested lists would write 400 MB).
    const size_t depth = std::min(lists_.size(), kDeepestIndentedList);
    const std::string indent(depth > 0 ? 2 * (depth - 1) : 0, ' ');
    if (!lists_.empty() && lists_.back()) {
      uint32_t number = 1;
      if (!counters_.empty()) number = ++counters_.back();
      line_start();
      out_ += indent + std::to_string(number) + ". ";
    } else {
      line_start();
      out_ += indent + "- ";
    }
  }

  void add_media(const XmlTag& r) {
    if (!media_) return;
    const auto hash = r.attribute("hash");
    if (!hash) return;
    const auto type = r.attribute("type");
    out_ += media_(*hash, type ? *type : std::string());
  }

  const MediaMarkup& media_;
  std::string out_;
  std::vector<bool> lists_;  // true: ordered
  std::vector<uint32_t> counters_;
  bool link_open_ = false;
  std::string link_text_;
  std::optional<std::string> link_target_;
};

// A note's content is often a fragment: several top-level elements, or text beside them.
// The reader wants one root element, so the content goes inside one of our own, after the
// declaration, document type, comments and processing instructions that may open it.
std::string as_single_root_document(std::string_view enml) {
  // Length of the construct opening `rest` that may precede the root, or 0.
  auto prolog_part = [](std::string_view rest) -> size_t {
    // A document type may hold an internal subset ("[<!ENTITY x "y">]") with ">" inside.
    if (rest.starts_with("<!DOCTYPE")) return declaration_length(rest);
    std::string_view close;
    if (rest.starts_with("<?")) close = "?>";
    else if (rest.starts_with("<!--")) close = "-->";
    else return 0;
    const size_t at = rest.find(close);
    return at == std::string_view::npos ? 0 : at + close.size();
  };
  size_t i = 0;
  for (;;) {
    while (i < enml.size() && (enml[i] == ' ' || enml[i] == '\t' || enml[i] == '\r' || enml[i] == '\n')) ++i;
    const size_t skip = prolog_part(enml.substr(i));
    if (skip == 0) break;
    i += skip;
  }
  std::string doc = "<fw-enml>";
  doc += rewrite_html_entities(enml.substr(i));
  doc += "</fw-enml>";
  return doc;
}

}  // namespace

std::string finish_markdown(std::string_view text) {
  std::string collapsed;
  collapsed.reserve(text.size());
  size_t feeds = 0;
  for (char c : text) {
    feeds = c == '\n' ? feeds + 1 : 0;
    if (feeds <= 2) collapsed += c;
  }
  return std::string(unicode::trim_white_space(collapsed));
}

std::string enml_to_markdown(std::string_view enml, const MediaMarkup& media) {
  const std::string document = as_single_root_document(enml);
  MarkdownWriter writer(media);
  if (auto read = read_xml(document, writer); !read) std::cerr << "ENML parse warning: " << read.error().message << "\n";
  return finish_markdown(writer.output());
}

}  // namespace fw::fs::enex
