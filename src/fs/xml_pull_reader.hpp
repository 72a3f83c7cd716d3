// A pull reader over one XML document in memory (libxml2's text reader): start, end and
// empty tags, text runs and CDATA sections, one event at a time. Element and attribute
// names are the qualified names as written. Nothing is fetched from the network and no
// external definition is loaded.
//
// Thread safety: one reader is used by one thread; separate readers are independent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fw::fs {

enum class XmlEvent { Start, End, Empty, Text, CData, Other, EndOfDocument, Error };

class XmlPullReader {
 public:
  // `large_text`: allow text runs of any size (an export's attachments), not only up to
  // the parser's usual 10 MB. `document` must outlive the reader.
  XmlPullReader(std::string_view document, bool large_text);
  ~XmlPullReader();
  XmlPullReader(const XmlPullReader&) = delete;
  XmlPullReader& operator=(const XmlPullReader&) = delete;

  // The next event; after EndOfDocument or Error every call gives the same again.
  XmlEvent next();

  // The tag's name (Start, End, Empty).
  std::string_view name() const;
  // The decoded text (Text, CData).
  std::string text() const;
  // The decoded value of the tag's attribute `name` (Start, Empty).
  std::optional<std::string> attribute(std::string_view name) const;
  // Why reading stopped (after Error): the parser's message with its line and column.
  const std::string& error() const { return error_; }

  struct Impl;  // the parser's state; opaque

 private:
  std::unique_ptr<Impl> impl_;
  std::string error_;
  XmlEvent last_ = XmlEvent::Other;
};

}  // namespace fw::fs
