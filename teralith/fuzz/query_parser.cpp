// Reads arbitrary bytes as a query typed into the search box and turns it into a query
// over a schema with a field of every kind (regular expressions allowed, one fuzzy
// field): any outcome but a crash, a stack overflow or a hang is fine. A query that is
// produced must also give its debug text and a weight (scoring disabled), which compiles
// its automata.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "teralith/query/query.hpp"
#include "teralith/query/query_parser.hpp"
#include "teralith/schema/schema.hpp"

namespace {

teralith::Schema fuzz_schema() {
  using namespace teralith;
  SchemaBuilder b;
  b.add_text_field("body", TextOptions().set_indexing_options(
                               TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqsAndPositions)));
  b.add_text_field("title", TextOptions().set_indexing_options(
                                TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqs)));
  b.add_text_field("tag", TextOptions().set_indexing_options(TextFieldIndexing().set_tokenizer("raw")).set_fast(
                              FastFieldTextOptions::is_enabled(true)));
  NumericOptions indexed;
  indexed.indexed = true;
  NumericOptions fast;
  fast.fast = true;
  b.add_field(FieldEntry("u", FieldType::u64(indexed)));
  b.add_field(FieldEntry("i", FieldType::i64(fast)));
  b.add_field(FieldEntry("f", FieldType::f64(indexed)));
  b.add_field(FieldEntry("b", FieldType::boolean(indexed)));
  DateOptions date;
  date.indexed = true;
  b.add_field(FieldEntry("d", FieldType::date(date)));
  b.add_field(FieldEntry("facet", FieldType::facet(FacetOptions())));
  BytesOptions bytes;
  bytes.indexed = true;
  b.add_field(FieldEntry("bytes", FieldType::bytes(bytes)));
  IpAddrOptions ip;
  ip.indexed = true;
  ip.fast = true;
  b.add_field(FieldEntry("ip", FieldType::ip_addr(ip)));
  JsonObjectOptions json;
  json.indexing = TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqsAndPositions);
  b.add_field(FieldEntry("json", FieldType::json_object(json)));
  return std::move(b).build();
}

const teralith::QueryParser& parser() {
  static const teralith::QueryParser p = [] {
    teralith::Schema schema = fuzz_schema();
    teralith::QueryParser q(schema, {teralith::Field(0), teralith::Field(1), teralith::Field(11)},
                            teralith::TokenizerManager::default_manager());
    q.set_regexes_allowed(true);
    q.set_field_fuzzy(teralith::Field(1), true, 1, true);
    q.set_field_boost(teralith::Field(0), 2.0f);
    return q;
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto query = parser().parse_query(text);
  if (!query) {
    (void)query.error().message();
    return 0;
  }
  (void)(*query)->debug();
  (void)(*query)->box_clone();
  (void)(*query)->weight(teralith::EnableScoring::disabled(parser().schema()));
  return 0;
}
