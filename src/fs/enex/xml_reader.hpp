// A streaming XML reader over one document in memory (libxml2's push parser): the handler
// gets start, end and empty tags, text runs and CDATA sections in document order, and
// everything before a well-formedness error is delivered before the error is reported.
// Names are the qualified names as written. Nothing is fetched from the network, no
// external definition is loaded and the document's own encoding declaration is ignored:
// the text is UTF-8.
//
// Thread safety: separate calls are independent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fw::fs::enex {

class XmlTag {
 public:
  virtual ~XmlTag() = default;
  virtual std::string_view name() const = 0;
  // The decoded value of the last attribute with this name.
  virtual std::optional<std::string> attribute(std::string_view name) const = 0;
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start(const XmlTag& tag) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void empty(const XmlTag& tag) = 0;  // "<br/>"; "<br></br>" is a start and an end
  virtual void text(std::string_view text) = 0;  // one whole run between markup, decoded
  virtual void cdata(std::string_view text) = 0;
};

struct XmlReadOptions {
  // Allow text runs of any size (an export's attachments), not only the parser's usual 10 MB.
  bool large_text = false;
};

// Reads the whole document; fails with the parser's first error ("… at line L column C").
// REQUIRES: `document` is valid UTF-8.
Result<void> read_xml(std::string_view document, XmlHandler& handler, XmlReadOptions options = {});

}  // namespace fw::fs::enex
