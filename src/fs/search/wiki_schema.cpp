/*
 * Defines how wiki pages are laid out in the search index and builds the documents that go into
 * it. wiki_schema fixes the field names and their tokenizing, and wiki_fields looks the same names
 * up again in a schema. The handles it returns then tell page_document and path_term which fields
 * to fill or match.
 */
#include "fs/search/wiki_schema.hpp"

#include "fs/search/engine_error.hpp"
#include "fs/search/jieba_analyzer.hpp"
#include "teralith/schema/text_options.hpp"
#include "teralith_common/try.hpp"

namespace fw::fs::search {

teralith::Schema wiki_schema() {
  using teralith::IndexRecordOption;
  const auto raw = teralith::string_options() | teralith::STORED;
  const auto text = teralith::TextOptions().set_indexing_options(teralith::TextFieldIndexing()
                                                                     .set_tokenizer(kJiebaAnalyzerName)
                                                                     .set_index_option(IndexRecordOption::WithFreqsAndPositions)) |
                    teralith::STORED;
  auto builder = teralith::Schema::builder();
  builder.add_text_field("path", raw);
  builder.add_text_field("name", text);
  builder.add_text_field("relative_path", raw);
  builder.add_text_field("body", text);
  return std::move(builder).build();
}

Result<WikiFields> wiki_fields(const teralith::Schema& schema) {
  WikiFields f;
  // Slots and names pair up by position, so a further field needs an entry at the same place in
  // both arrays and a higher loop bound.
  teralith::Field* slots[] = {&f.path, &f.name, &f.relative_path, &f.body};
  const char* names[] = {"path", "name", "relative_path", "body"};
  for (size_t i = 0; i < 4; ++i) {
    *slots[i] = FW_TRY(from_engine(schema.get_field(names[i])));
  }
  return f;
}

Result<teralith::CompactDoc> page_document(const WikiFields& fields, const PageDocument& page) {
  // An estimate to reserve by, with the path's length standing in for the name's and relative
  // path's too: a 1000-byte body and a 40-byte path give 1184.
  teralith::CompactDoc doc = teralith::CompactDoc::with_capacity(page.body.size() + page.path.size() * 3 + 64);
  const std::pair<teralith::Field, const std::string*> values[] = {
      {fields.path, &page.path}, {fields.name, &page.name}, {fields.relative_path, &page.relative_path},
      {fields.body, &page.body}};
  for (const auto& [field, text] : values) {
    FW_TRY(from_engine(doc.add_text(field, *text)));
  }
  return doc;
}

teralith::Term path_term(const WikiFields& fields, std::string_view path) {
  return teralith::Term::from_field_text(fields.path, path);
}

}  // namespace fw::fs::search
