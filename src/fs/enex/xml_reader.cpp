#include "fs/enex/xml_reader.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <mutex>

namespace fw::fs::enex {

namespace {

std::string_view as_view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

std::string qualified(const xmlChar* prefix, const xmlChar* local) {
  std::string name;
  if (prefix) name.append(as_view(prefix)).append(":");
  name.append(as_view(local));
  return name;
}

// The parser hands attribute values over decoded, except that every "&" (written "&amp;"
// or "&#38;") stays as "&#38;" for a tree builder to decode later; a literal "&" cannot
// occur in a value, so each "&#38;" is one "&".
std::string decode_ampersands(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    if (value.substr(i, 5) == "&#38;") {
      out += '&';
      i += 5;
    } else {
      out += value[i++];
    }
  }
  return out;
}

class SaxTag final : public XmlTag {
 public:
  SaxTag(std::string name, int count, const xmlChar** attributes)
      : name_(std::move(name)), count_(count), attributes_(attributes) {}
  std::string_view name() const override { return name_; }
  std::optional<std::string> attribute(std::string_view name) const override {
    std::optional<std::string> found;
    // Five pointers per attribute: local name, prefix, namespace, value start, value end.
    for (int i = 0; i < count_; ++i) {
      const xmlChar** a = attributes_ + 5 * i;
      if (qualified(a[1], a[0]) != name) continue;
      found = decode_ampersands(std::string_view(reinterpret_cast<const char*>(a[3]),
                                                 static_cast<size_t>(a[4] - a[3])));
    }
    return found;
  }

 private:
  std::string name_;
  int count_;
  const xmlChar** attributes_;
};

// The parser's callbacks, turned into the handler's events. The parser hands text and
// CDATA over in pieces; they are joined into whole runs.
class Session {
 public:
  explicit Session(XmlHandler& handler) : handler_(handler) {}

  void attach(xmlParserCtxtPtr ctxt) { ctxt_ = ctxt; }

  static void on_start(void* self, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                       int count, int, const xmlChar** attributes) {
    auto& s = *static_cast<Session*>(self);
    s.flush();
    SaxTag tag(qualified(prefix, local), count, attributes);
    // The parser calls back with its cursor still on the end of the start tag: "/>" marks
    // an empty element, whose end it reports right after.
    const xmlParserInputPtr in = s.ctxt_->input;
    if (in && in->cur && in->cur < in->end && *in->cur == '/') {
      s.skip_next_end_ = true;
      s.handler_.empty(tag);
    } else {
      s.handler_.start(tag);
    }
  }

  static void on_end(void* self, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    auto& s = *static_cast<Session*>(self);
    s.flush();
    if (s.skip_next_end_) {
      s.skip_next_end_ = false;
      return;
    }
    s.handler_.end(qualified(prefix, local));
  }

  static void on_text(void* self, const xmlChar* text, int len) {
    auto& s = *static_cast<Session*>(self);
    if (s.pending_cdata_) s.flush();
    s.pending_.append(reinterpret_cast<const char*>(text), static_cast<size_t>(len));
  }

  static void on_cdata(void* self, const xmlChar* text, int len) {
    auto& s = *static_cast<Session*>(self);
    if (!s.pending_cdata_) s.flush();
    s.pending_cdata_ = true;
    s.pending_.append(reinterpret_cast<const char*>(text), static_cast<size_t>(len));
  }

  static void on_other(void* self, const xmlChar*, const xmlChar*) { static_cast<Session*>(self)->flush(); }
  static void on_comment(void* self, const xmlChar*) { static_cast<Session*>(self)->flush(); }

  static void on_error(void* self, xmlErrorPtr error) {
    auto& s = *static_cast<Session*>(self);
    if (!error || error->level < XML_ERR_FATAL || !s.error_.empty()) return;
    std::string message = error->message ? error->message : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    s.error_ = message + " at line " + std::to_string(error->line) + " column " + std::to_string(error->int2);
  }

  void flush() {
    if (pending_.empty() && !pending_cdata_) return;
    if (pending_cdata_) handler_.cdata(pending_);
    else handler_.text(pending_);
    pending_.clear();
    pending_cdata_ = false;
  }

  const std::string& error() const { return error_; }

 private:
  XmlHandler& handler_;
  xmlParserCtxtPtr ctxt_ = nullptr;
  std::string pending_;
  bool pending_cdata_ = false;
  bool skip_next_end_ = false;
  std::string error_;
};

}  // namespace

Result<void> read_xml(std::string_view document, XmlHandler& handler, XmlReadOptions options) {
  // Exports saved on Windows often begin with a byte-order mark, which the parser set to
  // UTF-8 beforehand would take for text before the root.
  if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });

  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = Session::on_start;
  sax.endElementNs = Session::on_end;
  sax.characters = Session::on_text;
  sax.ignorableWhitespace = Session::on_text;
  sax.cdataBlock = Session::on_cdata;
  sax.processingInstruction = Session::on_other;
  sax.comment = Session::on_comment;
  sax.serror = Session::on_error;

  Session session(handler);
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, &session, nullptr, 0, nullptr);
  if (!ctxt) return fail("cannot start the XML reader");
  session.attach(ctxt);
  int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
  if (options.large_text) flags |= XML_PARSE_HUGE;
  xmlCtxtUseOptions(ctxt, flags);
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);

  constexpr size_t kPiece = 1 << 20;
  int rc = 0;
  size_t at = 0;
  do {
    const size_t n = std::min(kPiece, document.size() - at);
    const bool last = at + n == document.size();
    rc = xmlParseChunk(ctxt, document.data() + at, static_cast<int>(n), last ? 1 : 0);
    at += n;
  } while (rc == 0 && ctxt->wellFormed && at < document.size());
  const bool well_formed = rc == 0 && ctxt->wellFormed;
  if (well_formed) session.flush();
  xmlFreeParserCtxt(ctxt);
  if (well_formed) return {};
  session.flush();  // text read before the error still counts
  return fail(session.error().empty() ? "malformed XML" : session.error());
}

}  // namespace fw::fs::enex
