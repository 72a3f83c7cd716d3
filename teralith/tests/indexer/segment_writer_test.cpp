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

// What a segment of random documents must give back, built beside the writer.
struct Model {
  Postings body, tag, count, attrs, freqs;
  std::vector<uint32_t> body_norms;
  std::vector<std::vector<uint64_t>> counts;
  std::vector<std::vector<std::string>> stored_bodies;
  std::vector<Opstamp> opstamps;
};

std::string be64(uint64_t v) {
  std::string out;
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

class RandomDocs {
 public:
  explicit RandomDocs(const Fields& f, uint32_t seed) : f_(f), rng_(seed) {}

  // A document for the next document id, recorded in the model.
  CompactDoc next(Model& m) {
    const DocId d = static_cast<DocId>(m.opstamps.size());
    CompactDoc doc;
    uint32_t end = 0, tokens = 0;
    m.stored_bodies.emplace_back();
    for (uint32_t v = 0, n = pick(4); v < n; ++v) {
      const std::string text = words(pick(12), [&](const std::string& w, uint32_t i) {
        m.body[w][d].push_back(end + i);
        ++tokens;
      }, &end);
      m.stored_bodies.back().push_back(text);
      EXPECT_TRUE(doc.add_text(f_.body, text));
    }
    m.body_norms.push_back(tokens);
    for (uint32_t v = 0, n = pick(3); v < n; ++v) {
      const std::string tag = "T" + std::to_string(pick(10));
      m.tag[tag][d];
      EXPECT_TRUE(doc.add_text(f_.tag, tag));
    }
    m.counts.emplace_back();
    for (uint32_t v = 0, n = pick(3); v < n; ++v) {
      const uint64_t c = pick(20);
      m.count[be64(c)][d];
      m.counts.back().push_back(c);
      EXPECT_TRUE(doc.push_field_value(f_.count, OwnedValue::u64(c)));
    }
    uint32_t ignored = 0;
    const std::string freq_text = words(pick(6), [&](const std::string& w, uint32_t) { m.freqs[w][d].push_back(0); },
                                        &ignored);
    EXPECT_TRUE(doc.add_text(f_.freqs, freq_text));
    if (pick(2) == 0) add_json(doc, m, d);
    return doc;
  }

 private:
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  // `n` words of a small vocabulary; `on_word` gets each with its index; *end moves past
  // the last one plus a gap.
  template <class OnWord>
  std::string words(uint32_t n, OnWord on_word, uint32_t* end) {
    std::string text;
    for (uint32_t i = 0; i < n; ++i) {
      const std::string w = "w" + std::to_string(std::min(pick(60), pick(60)));
      text += (i ? " " : "") + w;
      on_word(w, i);
    }
    *end += n + 1;
    return text;
  }

  void add_json(CompactDoc& doc, Model& m, DocId d) {
    uint32_t text_end = 0;
    const std::string text = words(1 + pick(4), [&](const std::string& w, uint32_t i) {
      m.attrs[std::string("k\0s", 3) + w][d].push_back(text_end + i);
    }, &text_end);
    const int64_t n = static_cast<int64_t>(pick(7)) - 3;
    std::string nested_key = std::string("k\x01m\0i", 5) + be64(common::i64_to_u64(n));
    m.attrs[nested_key][d];
    OwnedValue::Object inner = {{"m", OwnedValue::i64(n)}};
    OwnedValue::Object object = {{"k", OwnedValue::str(text)}, {"k", OwnedValue::object(inner)}};
    EXPECT_TRUE(doc.push_field_value(f_.attrs, OwnedValue::object(object)));
  }

  const Fields& f_;
  std::mt19937 rng_;
};

// Documents that do not fit the schema, each refused alone.
std::vector<std::pair<std::string, CompactDoc>> bad_documents(const Fields& f) {
  std::vector<std::pair<std::string, CompactDoc>> out;
  auto add = [&](std::string expected, Field field, const OwnedValue& value) {
    CompactDoc doc;
    EXPECT_TRUE(doc.add_text(f.body, "refused words"));
    EXPECT_TRUE(doc.push_field_value(field, value));
    out.emplace_back(std::move(expected), std::move(doc));
  };
  add("Schema error: 'Expected a U64 for field \"count\"'", f.count, OwnedValue::i64(1));
  add("Schema error: 'Expected a I64 for field \"delta\"'", f.delta, OwnedValue::u64(1));
  add("Schema error: 'Expected a Date for field \"when\"'", f.when, OwnedValue::str("2020-01-01"));
  add("Schema error: 'Expected a Facet for field \"cat\"'", f.cat, OwnedValue::str("/a"));
  add("Schema error: 'Expected a IpAddr for field \"addr\"'", f.addr, OwnedValue::null());
  add("Schema error: 'The document has a value for field 13, which the schema does not have'", Field(13),
      OwnedValue::str("x"));
  add("Schema error: 'The JSON field \"attrs\" cannot hold facets, bytes, IP addresses or pre-tokenized text'",
      f.attrs, OwnedValue::object({{"b", OwnedValue::bytes({1})}}));
  OwnedValue deep = OwnedValue::u64(1);
  for (int i = 0; i < 200; ++i) deep = OwnedValue::array({deep});
  add("Schema error: 'The JSON value of field \"attrs\" is nested deeper than 128 levels'", f.attrs, deep);
  add("An invalid argument was passed: 'A bytes value of 65532 bytes in field \"blob\" is longer than the 65531 "
      "bytes one term can hold'",
      f.blob, OwnedValue::bytes(std::vector<uint8_t>(65532, 1)));
  PreTokenizedString far;
  far.tokens.push_back(Token{0, 1, 4'294'967'290, "far", 1});
  add("An invalid argument was passed: 'The text of field \"body\" runs past the last position a segment can "
      "hold'",
      f.body, OwnedValue::pre_tok_str(far));
  return out;
}

TEST(SegmentWriter, BadDocumentsAreRefusedAloneWithAClearError) {
  Fixture fx;
  auto writer = SegmentWriter::for_segment(15'000'000, fx.index.new_segment());
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add_document({0, doc_of({{fx.f.body, OwnedValue::str("before")}})}));
  for (auto& [expected, doc] : bad_documents(fx.f)) {
    auto added = writer->add_document({1, doc});
    ASSERT_FALSE(added) << expected;
    EXPECT_EQ(added.error().display(), expected);
  }
  ASSERT_TRUE(writer->add_document({2, doc_of({{fx.f.body, OwnedValue::str("after")}})}));
  const Segment segment = writer->segment().with_max_doc(writer->max_doc());
  EXPECT_EQ(std::move(*writer).finalize().value(), (std::vector<Opstamp>{0, 2}));
  const SegmentReader reader = open_reader(segment);
  EXPECT_EQ(reader.max_doc(), 2u);
  const Postings expected = {{"after", {{1, {0}}}}, {"before", {{0, {0}}}}};
  EXPECT_EQ(read_field(reader, fx.f.body), expected);
  EXPECT_TRUE(read_field(reader, fx.f.count).empty());
  EXPECT_EQ(reader.get_fieldnorms_reader(fx.f.body)->fieldnorm(1), 1u);
}

// Random documents, bad ones mixed in, against a model built beside them.
TEST(SegmentWriter, RandomDocumentsRoundTripThroughTheSegmentReader) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    Fixture fx;
    RandomDocs random(fx.f, seed);
    const auto bad = bad_documents(fx.f);
    std::mt19937 rng(seed);
    Model m;
    auto writer = SegmentWriter::for_segment(15'000'000, fx.index.new_segment());
    ASSERT_TRUE(writer);
    Opstamp opstamp = 10;
    for (int i = 0; i < 400; ++i) {
      opstamp += 1 + rng() % 3;
      if (rng() % 10 == 0) {
        ASSERT_FALSE(writer->add_document({opstamp, bad[rng() % bad.size()].second}));
        continue;
      }
      CompactDoc doc = random.next(m);
      m.opstamps.push_back(opstamp);
      ASSERT_TRUE(writer->add_document({opstamp, std::move(doc)}));
    }
    const Segment segment = writer->segment().with_max_doc(writer->max_doc());
    auto opstamps = std::move(*writer).finalize();
    ASSERT_TRUE(opstamps) << opstamps.error().display();
    EXPECT_EQ(*opstamps, m.opstamps);

    const SegmentReader reader = open_reader(segment);
    ASSERT_EQ(reader.max_doc(), m.opstamps.size());
    EXPECT_EQ(read_field(reader, fx.f.body), m.body);
    EXPECT_EQ(read_field(reader, fx.f.tag), m.tag);
    EXPECT_EQ(read_field(reader, fx.f.count), m.count);
    EXPECT_EQ(read_field(reader, fx.f.attrs), m.attrs);
    EXPECT_EQ(read_field(reader, fx.f.freqs), m.freqs);
    const FieldNormReader norms = reader.get_fieldnorms_reader(fx.f.body).value();
    auto counts = reader.fast_fields().column_opt<uint64_t>("count").value();
    ASSERT_TRUE(counts);
    auto store = reader.get_store_reader(10);
    ASSERT_TRUE(store);
    for (DocId d = 0; d < reader.max_doc(); ++d) {
      EXPECT_EQ(norms.fieldnorm_id(d), fieldnorm_to_id(m.body_norms[d])) << d;
      EXPECT_EQ(counts->values_for_doc(d), m.counts[d]) << d;
      const CompactDoc stored = store->get(d).value();
      std::vector<std::string> bodies;
      for (const auto& [field, value] : stored.field_values()) {
        if (field == fx.f.body) bodies.emplace_back(value.as_str().value_or(""));
      }
      EXPECT_EQ(bodies, m.stored_bodies[d]) << d;
    }
  }
}

}  // namespace
}  // namespace teralith
