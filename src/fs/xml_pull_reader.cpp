/*
 * Turns an XML document held in memory into a sequence of events, pulled one at a time through
 * libxml2's text reader. The constructor sets the reader up, each next() moves it one node on, and
 * name(), text() and attribute() then answer for the node it stands on. Errors that libxml2
 * reports through the callback are kept in the shared Impl until next() turns them into an Error
 * event. Once the end or an error is reached, next() repeats that result.
 */
#include "fs/xml_pull_reader.hpp"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <mutex>

namespace fw::fs {

struct XmlPullReader::Impl {
  xmlTextReaderPtr reader = nullptr;
  std::string first_error;
};

namespace {

void record_error(void* context, xmlErrorPtr error) {
  auto* impl = static_cast<XmlPullReader::Impl*>(context);
  // Only the first real error is kept, as later ones are often its consequences; warnings are
  // below XML_ERR_ERROR and dropped.
  if (!error || !impl->first_error.empty() || error->level < XML_ERR_ERROR) return;
  std::string message = error->message ? error->message : "malformed XML";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  message += " at line " + std::to_string(error->line) + " column " + std::to_string(error->int2);
  impl->first_error = std::move(message);
}

}  // namespace

XmlPullReader::XmlPullReader(std::string_view document, bool large_text) : impl_(std::make_unique<Impl>()) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  // libxml2 takes the size as an int, so this check must come before the cast below.
  if (document.size() > static_cast<size_t>(INT_MAX)) {
    error_ = "document too large";
    last_ = XmlEvent::Error;
    return;
  }
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (large_text) options |= XML_PARSE_HUGE;
  // The text was checked to be UTF-8; whatever encoding its declaration names is not used.
  impl_->reader = xmlReaderForMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8", options);
  if (!impl_->reader) {
    error_ = "cannot start the XML reader";
    // With last_ set to Error, next() returns before it would use the null reader.
    last_ = XmlEvent::Error;
    return;
  }
  xmlTextReaderSetStructuredErrorHandler(impl_->reader, record_error, impl_.get());
}

XmlPullReader::~XmlPullReader() {
  if (impl_->reader) xmlFreeTextReader(impl_->reader);
}

XmlEvent XmlPullReader::next() {
  if (last_ == XmlEvent::EndOfDocument || last_ == XmlEvent::Error) return last_;
  const int rc = xmlTextReaderRead(impl_->reader);
  if (rc == 0) {
    // The reader may end quietly at a well-formedness error it has recorded.
    if (!impl_->first_error.empty()) {
      error_ = impl_->first_error;
      return last_ = XmlEvent::Error;
    }
    return last_ = XmlEvent::EndOfDocument;
  }
  if (rc < 0) {
    error_ = impl_->first_error.empty() ? "malformed XML" : impl_->first_error;
    return last_ = XmlEvent::Error;
  }
  switch (xmlTextReaderNodeType(impl_->reader)) {
    case XML_READER_TYPE_ELEMENT:
      // "<a/>" gives a single Empty with no End after it, while "<a></a>" gives Start and then
      // End.
      return last_ = xmlTextReaderIsEmptyElement(impl_->reader) == 1 ? XmlEvent::Empty : XmlEvent::Start;
    case XML_READER_TYPE_END_ELEMENT:
      return last_ = XmlEvent::End;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
      return last_ = XmlEvent::Text;
    case XML_READER_TYPE_CDATA:
      return last_ = XmlEvent::CData;
    default:
      return last_ = XmlEvent::Other;
  }
}

std::string_view XmlPullReader::name() const {
  const xmlChar* n = xmlTextReaderConstName(impl_->reader);
  return n ? std::string_view(reinterpret_cast<const char*>(n)) : std::string_view();
}

// Returns a copy, since the reader's value buffer may change on the next read.
std::string XmlPullReader::text() const {
  const xmlChar* v = xmlTextReaderConstValue(impl_->reader);
  return v ? std::string(reinterpret_cast<const char*>(v)) : std::string();
}

std::optional<std::string> XmlPullReader::attribute(std::string_view name) const {
  std::optional<std::string> found;
  if (xmlTextReaderMoveToFirstAttribute(impl_->reader) != 1) return found;
  do {
    const xmlChar* n = xmlTextReaderConstName(impl_->reader);
    if (n && std::string_view(reinterpret_cast<const char*>(n)) == name) {
      const xmlChar* v = xmlTextReaderConstValue(impl_->reader);
      // An attribute written as a="" gives an empty string, an absent one nullopt.
      found = v ? std::string(reinterpret_cast<const char*>(v)) : std::string();
    }
  } while (xmlTextReaderMoveToNextAttribute(impl_->reader) == 1);
  // The search moved the reader's own cursor, so without this step name() and text() would answer
  // for an attribute.
  xmlTextReaderMoveToElement(impl_->reader);
  return found;
}

}  // namespace fw::fs
