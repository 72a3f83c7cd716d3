#include "fs/enex/enex_reader.hpp"

#include <teralith_common/try.hpp>

#include "fs/enex/html_entities.hpp"
#include "fs/enex/xml_reader.hpp"

namespace fw::fs::enex {

bool is_encrypted_content(const std::optional<std::string>& encoding) { return encoding == "base64:aes"; }

namespace {

std::string_view trim_xml_space(std::string_view s) {
  const size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

// Where text goes while a note is read. The title and the content follow the export's
// elements exactly (an end tag closes its field wherever it stands); attachments are read
// from the "resource" elements of the open note.
class NoteCollector final : public XmlHandler {
 public:
  void start(const XmlTag& tag) override {
    const std::string_view name = tag.name();
    if (name == "note") {
      note_ = EnexNote{};
      in_note_ = true;
      in_title_ = in_content_ = false;
      resource_ = nullptr;
      field_ = nullptr;
      return;
    }
    if (!in_note_) return;
    if (name == "title") {
      in_title_ = true;
    } else if (name == "content") {
      in_content_ = true;
      note_.encrypted = is_encrypted_content(tag.attribute("encoding"));
    } else if (name == "resource") {
      field_ = nullptr;  // the new attachment may move the earlier ones
      note_.resources.emplace_back();
      resource_ = &note_.resources.back();
    } else if (resource_ && name == "data") {
      field_ = &resource_->data_base64;
    } else if (resource_ && name == "mime") {
      field_ = &resource_->mime;
    } else if (resource_ && name == "file-name") {
      field_ = &resource_->file_name;
    }
  }

  void end(std::string_view name) override {
    if (name == "title") {
      in_title_ = false;
    } else if (name == "content") {
      in_content_ = false;
    } else if (name == "note" && in_note_) {
      notes_.push_back(std::move(note_));
      note_ = EnexNote{};
      in_note_ = in_title_ = in_content_ = false;
      resource_ = nullptr;
      field_ = nullptr;
    } else if (name == "resource") {
      resource_ = nullptr;
      field_ = nullptr;
    } else if (name == "data" || name == "mime" || name == "file-name") {
      field_ = nullptr;
    }
  }

  void empty(const XmlTag&) override {}

  // Text runs lose the XML white space around them; a run of nothing else is dropped.
  void text(std::string_view t) override { append(trim_xml_space(t)); }
  void cdata(std::string_view t) override { append(t); }

  std::vector<EnexNote> take() { return std::move(notes_); }

 private:
  void append(std::string_view t) {
    if (in_title_) note_.title += t;
    else if (in_content_) note_.content += t;
    else if (field_) *field_ += t;
  }

  std::vector<EnexNote> notes_;
  EnexNote note_;
  bool in_note_ = false;
  bool in_title_ = false;
  bool in_content_ = false;
  EnexResource* resource_ = nullptr;
  std::string* field_ = nullptr;
};

}  // namespace

Result<std::vector<EnexNote>> read_enex(std::string_view xml) {
  const std::string document = rewrite_html_entities(xml);
  NoteCollector notes;
  FW_TRY(read_xml(document, notes, {.large_text = true}));
  return notes.take();
}

}  // namespace fw::fs::enex
