// The segment writer: documents in, a segment out that the segment reader reads back
// whole (terms, postings, positions, field norms, fast fields, stored documents); bad
// documents refused alone; the memory estimate; the term encodings queries rely on.
#include <gtest/gtest.h>

#include <random>

#include "support/segment_writer_fixture.hpp"
#include "teralith/store/store_reader.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;
using testing::key_of;
using testing::Postings;
using testing::read_field;
using testing::write_docs;

// Every field kind, indexed, plus a stored-only text.
struct Fields {
  Field body{0}, tag{1}, count{2}, delta{3}, ratio{4}, flag{5}, when{6}, blob{7}, addr{8}, cat{9}, attrs{10},
      note{11}, freqs{12};
};

Schema mixed_schema(Fields& f) {
  SchemaBuilder b;
  auto text = [](IndexRecordOption o) {
    return TextOptions().set_indexing_options(TextFieldIndexing().set_index_option(o));
  };
  f.body = b.add_text_field("body", text(IndexRecordOption::WithFreqsAndPositions) | STORED);
  f.tag = b.add_text_field("tag", string_options() | STORED);
  NumericOptions counted;
  counted.indexed = counted.fieldnorms = counted.fast = counted.stored = true;
  f.count = b.add_field(FieldEntry("count", FieldType::u64(counted)));
  NumericOptions indexed;
  indexed.indexed = true;
  f.delta = b.add_field(FieldEntry("delta", FieldType::i64(indexed)));
  f.ratio = b.add_field(FieldEntry("ratio", FieldType::f64(indexed)));
  f.flag = b.add_field(FieldEntry("flag", FieldType::boolean(indexed)));
  DateOptions date;
  date.indexed = true;
  f.when = b.add_field(FieldEntry("when", FieldType::date(date)));
  BytesOptions bytes;
  bytes.indexed = true;
  f.blob = b.add_field(FieldEntry("blob", FieldType::bytes(bytes)));
  IpAddrOptions ip;
  ip.indexed = true;
  f.addr = b.add_field(FieldEntry("addr", FieldType::ip_addr(ip)));
  f.cat = b.add_field(FieldEntry("cat", FieldType::facet(FacetOptions())));
  f.attrs = b.add_field(FieldEntry(
      "attrs", FieldType::json_object(JsonObjectOptions().set_indexing_options(
                   TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqsAndPositions)))));
  f.note = b.add_text_field("note", TextOptions() | STORED);
  f.freqs = b.add_text_field("freqs", text(IndexRecordOption::WithFreqs));
  return std::move(b).build();
}

struct Fixture {
  TempDir dir;
  Fields f;
  Index index;
  Fixture() : index(testing::index_with_schema(dir.path(), mixed_schema(f))) {}
};

CompactDoc doc_of(std::initializer_list<std::pair<Field, OwnedValue>> values) {
  CompactDoc doc;
  for (const auto& [field, value] : values) EXPECT_TRUE(doc.push_field_value(field, value));
  return doc;
}

SegmentReader open_reader(const Segment& segment) {
  auto reader = SegmentReader::open(segment);
  EXPECT_TRUE(reader) << reader.error().display();
  return std::move(*reader);
}

OwnedValue json(std::string_view text) { return OwnedValue::from_json(strict_json::parse(text).value()); }

TEST(SegmentWriterBudget, TableSizeFollowsTheBudget) {
  const std::pair<uint64_t, size_t> cases[] = {
      {24'579, 1024}, {49'154, 1024}, {49'155, 2048}, {98'307, 4096}, {12'582'914, 262'144},
      {12'582'915, 524'288}, {15'000'000, 524'288}, {4'293'967'294, 524'288},
  };
  for (const auto& [budget, slots] : cases) EXPECT_EQ(SegmentWriter::compute_table_size(budget).value(), slots) << budget;
  auto small = SegmentWriter::compute_table_size(24'578);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().display(),
            "An invalid argument was passed: 'per thread memory budget (=24578) is too small. Raise the memory "
            "budget or lower the number of threads.'");
}

TEST(SegmentWriterBudget, MemoryUsageCountsTheTableAndArenaPagesAndGrows) {
  Fixture fx;
  auto writer = SegmentWriter::for_segment(15'000'000, fx.index.new_segment());
  ASSERT_TRUE(writer);
  const uint64_t empty = writer->mem_usage();
  EXPECT_GE(empty, 524'288u * 8 + 2 * 1'048'576);
  // About 3 MB of distinct terms: at least two more arena pages.
  for (uint64_t i = 0; i < 300; ++i) {
    std::string text;
    for (int w = 0; w < 500; ++w) text += "w" + std::to_string(i * 500 + w) + " ";
    ASSERT_TRUE(writer->add_document({i, doc_of({{fx.f.body, OwnedValue::str(text)}})}));
  }
  EXPECT_GE(writer->mem_usage(), empty + 2 * 1'048'576);
}

TEST(SegmentWriter, TextValuesOfOneFieldContinueTheirPositionsWithAGap) {
  Fixture fx;
  const Segment segment =
      write_docs(fx.index, {doc_of({{fx.f.body, OwnedValue::str("a b")}, {fx.f.body, OwnedValue::str("c")}})});
  const SegmentReader reader = open_reader(segment);
  const Postings expected = {{"a", {{0, {0}}}}, {"b", {{0, {1}}}}, {"c", {{0, {3}}}}};
  EXPECT_EQ(read_field(reader, fx.f.body), expected);
  EXPECT_EQ(reader.get_fieldnorms_reader(fx.f.body)->fieldnorm(0), 3u);
  EXPECT_EQ(reader.inverted_index(fx.f.body).value()->total_num_tokens(), 3u);
}

// The bytes the writer indexes are the ones the query side builds from the same value.
TEST(SegmentWriter, EveryKindIsFoundByTheTermAQueryBuilds) {
  Fixture fx;
  const auto ns = [](int64_t n) { return common::DateTime::from_timestamp_nanos(n); };
  Ipv6Addr ip;
  ip.octets[15] = 7;
  const Segment segment = write_docs(
      fx.index,
      {doc_of({{fx.f.count, OwnedValue::u64(1)},
               {fx.f.count, OwnedValue::u64(5)},
               {fx.f.count, OwnedValue::u64(1)},
               {fx.f.delta, OwnedValue::i64(-3)},
               {fx.f.ratio, OwnedValue::f64(-0.5)},
               {fx.f.flag, OwnedValue::boolean(true)},
               {fx.f.when, OwnedValue::date(ns(1'500'000'000))},
               {fx.f.blob, OwnedValue::bytes({0, 1, 2})},
               {fx.f.addr, OwnedValue::ip_addr(ip)},
               {fx.f.cat, OwnedValue::facet(Facet::from_text("/a/b").value())},
               {fx.f.tag, OwnedValue::u64(9)},  // not text: skipped without error
               {fx.f.tag, OwnedValue::str("Whole Tag")}}),
       doc_of({{fx.f.when, OwnedValue::date(ns(-1'500'000'000))}})});
  const SegmentReader reader = open_reader(segment);
  auto docs_of = [&](const Term& term) {
    const Postings all = read_field(reader, term.field());
    const auto it = all.find(key_of(term));
    std::vector<DocId> docs;
    if (it != all.end()) {
      for (const auto& [d, p] : it->second) docs.push_back(d);
    }
    return docs;
  };
  const std::vector<DocId> first = {0};
  EXPECT_EQ(docs_of(Term::from_field_u64(fx.f.count, 1)), first);
  EXPECT_EQ(docs_of(Term::from_field_u64(fx.f.count, 5)), first);
  EXPECT_EQ(docs_of(Term::from_field_i64(fx.f.delta, -3)), first);
  EXPECT_EQ(docs_of(Term::from_field_f64(fx.f.ratio, -0.5)), first);
  EXPECT_EQ(docs_of(Term::from_field_bool(fx.f.flag, true)), first);
  EXPECT_EQ(docs_of(Term::from_field_date_for_search(fx.f.when, ns(1'000'000'000))), first);
  EXPECT_EQ(docs_of(Term::from_field_date_for_search(fx.f.when, ns(-1'000'000'000))), std::vector<DocId>{1});
  EXPECT_EQ(docs_of(Term::from_field_bytes(fx.f.blob, std::vector<uint8_t>{0, 1, 2})), first);
  EXPECT_EQ(docs_of(Term::from_field_ip_addr(fx.f.addr, ip)), first);
  EXPECT_EQ(docs_of(Term::from_facet(fx.f.cat, Facet::from_text("/a").value())), first);
  EXPECT_EQ(docs_of(Term::from_facet(fx.f.cat, Facet::from_text("/a/b").value())), first);
  EXPECT_EQ(docs_of(Term::from_facet(fx.f.cat, Facet::root())), first);
  EXPECT_EQ(docs_of(Term::from_field_text(fx.f.tag, "Whole Tag")), first);
  EXPECT_EQ(read_field(reader, fx.f.tag).size(), 1u);
  // Three values, two distinct: one document per term, three tokens, a norm of 3.
  EXPECT_EQ(read_field(reader, fx.f.count).size(), 2u);
  EXPECT_EQ(reader.inverted_index(fx.f.count).value()->total_num_tokens(), 3u);
  EXPECT_EQ(reader.get_fieldnorms_reader(fx.f.count)->fieldnorm(0), 3u);
  EXPECT_EQ(reader.get_fieldnorms_reader(fx.f.count)->fieldnorm(1), 0u);
}

Term json_term(Field field, std::string_view path, TermType type, uint64_t image) {
  Term term = Term::from_field_json_path(field, path, false);
  term.append_type_and_fast_value(type, image);
  return term;
}

TEST(SegmentWriter, JsonLeavesAreTypedByValueUnderTheirPath) {
  Fixture fx;
  const Segment segment = write_docs(fx.index, {
                                                   doc_of({{fx.f.attrs, json(R"({"a": {"b": 3}})")}}),
                                                   doc_of({{fx.f.attrs, json(R"({"a": {"b": 3.0}})")}}),
                                                   doc_of({{fx.f.attrs, json(R"({"a": {"b": 3.5}})")}}),
                                                   doc_of({{fx.f.attrs, json(R"({"a": {"b": true}})")}}),
                                               });
  const Postings attrs = read_field(open_reader(segment), fx.f.attrs);
  const std::map<DocId, std::vector<uint32_t>> no_positions = {};
  auto docs = [&](const Term& t) {
    std::vector<DocId> out;
    if (auto it = attrs.find(key_of(t)); it != attrs.end()) {
      for (const auto& [d, p] : it->second) out.push_back(d);
    }
    return out;
  };
  EXPECT_EQ(docs(json_term(fx.f.attrs, "a.b", TermType::I64, common::i64_to_u64(3))), (std::vector<DocId>{0, 1}));
  EXPECT_EQ(docs(json_term(fx.f.attrs, "a.b", TermType::F64, common::f64_to_u64(3.5))), (std::vector<DocId>{2}));
  EXPECT_EQ(docs(json_term(fx.f.attrs, "a.b", TermType::Bool, 1)), (std::vector<DocId>{3}));
  EXPECT_EQ(attrs.size(), 3u);
}

TEST(SegmentWriter, JsonTermsSortByPathAndKeysWithZeroBytesAreSkipped) {
  Fixture fx;
  OwnedValue::Object object = {{"b", OwnedValue::str("x y")},
                               {std::string("z\0q", 3), OwnedValue::str("lost")},
                               {"a", OwnedValue::array({OwnedValue::str("x"), OwnedValue::str("x")})}};
  const Segment segment = write_docs(fx.index, {doc_of({{fx.f.attrs, OwnedValue::object(object)}})});
  const Postings attrs = read_field(open_reader(segment), fx.f.attrs);
  // Paths met as b then a are written a first; two values of one path share positions.
  const Postings expected = {
      {std::string("a\0sx", 4), {{0, {0, 2}}}},
      {std::string("b\0sx", 4), {{0, {0}}}},
      {std::string("b\0sy", 4), {{0, {1}}}},
  };
  EXPECT_EQ(attrs, expected);
}

TEST(SegmentWriter, TokensUpToTheLimitAreKeptLongerOnesDropped) {
  Fixture fx;
  const std::string kept(65530, 'k');
  const std::string dropped(65531, 'd');
  const Segment segment = write_docs(
      fx.index, {doc_of({{fx.f.tag, OwnedValue::str(kept)}, {fx.f.tag, OwnedValue::str(dropped)}})});
  const SegmentReader reader = open_reader(segment);
  const Postings tags = read_field(reader, fx.f.tag);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags.begin()->first, kept);
  EXPECT_EQ(reader.get_fieldnorms_reader(fx.f.tag)->fieldnorm(0), 1u);
}

TEST(SegmentWriter, DocumentsWithoutIndexedFieldsAreStillStoredWithNormsAndFastFields) {
  Fixture fx;
  const Segment segment = write_docs(fx.index, {doc_of({{fx.f.note, OwnedValue::str("kept only")}}), doc_of({})});
  const SegmentReader reader = open_reader(segment);
  EXPECT_EQ(reader.max_doc(), 2u);
  EXPECT_TRUE(read_field(reader, fx.f.body).empty());
  EXPECT_EQ(reader.get_fieldnorms_reader(fx.f.body)->fieldnorm(1), 0u);
  auto store = reader.get_store_reader(4);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->get(0)->get_first(fx.f.note)->as_str().value_or(""), "kept only");
  EXPECT_FALSE(store->get(1)->get_first(fx.f.note));
}

}  // namespace
}  // namespace teralith
