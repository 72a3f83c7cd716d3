// Query latency per class of the bench kit's query set, in the kit's output format, so
// that the lines can be put beside its Lucene, Xapian and SQLite drivers' row by row:
// top 10 by BM25 with each hit's stored path fetched, one warm-up pass, then timed
// passes. Also prints, per class, the documents offered to the top-10 collector with
// pruning against the documents an exhaustive evaluation scores.
//
// The index is one segment written directly through the postings serializer (the text
// of title and body as lower-case ASCII words, as the kit's queries are), the path
// stored. Phrase queries are not run here.
//
//   teralith_bench_query_classes EN_NPM_DOCS EN_NPM_QUERIES [ROUNDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "postings/inverted_index_serializer.hpp"
#include "query/bm25_block_max.hpp"
#include "teralith/collector/top_docs.hpp"
#include "teralith/directory/managed_directory.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith/fastfield/fast_fields.hpp"
#include "teralith/fieldnorm/fieldnorm.hpp"
#include "teralith/index/index_meta.hpp"
#include "teralith/query/boolean_query.hpp"
#include "teralith/query/term_query.hpp"
#include "teralith/reader/index_reader.hpp"
#include "teralith/reader/search.hpp"
#include "teralith/store/store_writer.hpp"

namespace teralith {
namespace {

using Clock = std::chrono::steady_clock;

struct CorpusDoc {
  std::string path;
  std::string text;
};

std::vector<CorpusDoc> read_corpus(const char* file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<CorpusDoc> docs;
  for (std::string header; std::getline(in, header);) {
    if (!header.starts_with("@doc\t")) continue;
    std::vector<std::string> f;
    std::stringstream ss(header);
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    const size_t title_len = std::stoul(f.at(3));
    const size_t body_len = std::stoul(f.at(4));
    std::string title(title_len, '\0'), body(body_len, '\0');
    in.read(title.data(), static_cast<std::streamsize>(title_len));
    in.get();
    in.read(body.data(), static_cast<std::streamsize>(body_len));
    in.get();
    docs.push_back({f.at(2), title + "\n\n" + body});
  }
  return docs;
}

struct BenchQuery {
  std::string cls;
  std::string kind;
  std::vector<std::string> terms;
};

std::vector<BenchQuery> read_queries(const char* file) {
  std::ifstream in(file);
  std::vector<BenchQuery> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    out.push_back({f.at(0), f.at(1), std::vector<std::string>(f.begin() + 2, f.end())});
  }
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '_') {
      cur.push_back(static_cast<char>(std::tolower(u)));
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

Schema bench_schema() {
  SchemaBuilder b;
  b.add_text_field("text", TextOptions().set_indexing_options(
                               TextFieldIndexing().set_index_option(IndexRecordOption::WithFreqsAndPositions)));
  b.add_text_field("path", TextOptions() | STORED);
  return std::move(b).build();
}

constexpr Field kText(0);
constexpr Field kPath(1);

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
  }
}

template <class T, class E>
T must(std::expected<T, E> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "failed: %s: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

SegmentMeta write_corpus_segment(const Index& index, const std::vector<CorpusDoc>& docs) {
  const Segment segment = index.new_segment().with_max_doc(static_cast<uint32_t>(docs.size()));
  std::unordered_map<std::string, std::vector<std::pair<DocId, std::vector<uint32_t>>>> postings;
  std::vector<uint8_t> norms;
  FieldNormsWriter norm_writer = FieldNormsWriter::for_schema(index.schema());
  uint64_t tokens = 0;
  for (DocId d = 0; d < docs.size(); ++d) {
    const auto ws = words(docs[d].text);
    for (uint32_t p = 0; p < ws.size(); ++p) {
      auto& list = postings[ws[p]];
      if (list.empty() || list.back().first != d) list.push_back({d, {}});
      list.back().second.push_back(p);
    }
    norms.push_back(fieldnorm_to_id(static_cast<uint32_t>(ws.size())));
    norm_writer.record(d, kText, static_cast<uint32_t>(ws.size()));
    tokens += ws.size();
  }
  std::vector<const std::string*> terms;
  for (const auto& [t, _] : postings) terms.push_back(&t);
  std::sort(terms.begin(), terms.end(), [](const auto* a, const auto* b) { return *a < *b; });
  struct Norms final : FieldNormIds {
    const std::vector<uint8_t>* ids;
    uint32_t num_docs() const override { return static_cast<uint32_t>(ids->size()); }
    uint8_t fieldnorm_id(DocId doc) const override { return (*ids)[doc]; }
  } fieldnorms;
  fieldnorms.ids = &norms;
  auto serializer = InvertedIndexSerializer::open(segment, bm25_block_max_scoring_factory());
  check(serializer.has_value(), "open serializer");
  {
    auto field = serializer->new_field(kText, tokens, &fieldnorms);
    check(field.has_value(), "new field");
    for (const std::string* t : terms) {
      const auto& list = postings[*t];
      const auto bytes = std::span(reinterpret_cast<const uint8_t*>(t->data()), t->size());
      check((*field)->new_term(bytes, static_cast<uint32_t>(list.size()), true).has_value(), "new term");
      for (const auto& [doc, positions] : list) {
        std::vector<uint32_t> deltas;
        uint32_t prev = 0;
        for (uint32_t p : positions) {
          deltas.push_back(p - prev);
          prev = p;
        }
        check((*field)->write_doc(doc, static_cast<uint32_t>(positions.size()), deltas).has_value(), "write doc");
      }
      check((*field)->close_term().has_value(), "close term");
    }
    check((*field)->close().has_value(), "close field");
  }
  check(serializer->close().has_value(), "close serializer");
  norm_writer.fill_up_to_max_doc(static_cast<uint32_t>(docs.size()));
  FieldNormsSerializer norm_serializer(std::move(*segment.open_write(SegmentComponent::FieldNorms)));
  check(norm_writer.serialize(norm_serializer).has_value() && norm_serializer.close().has_value(), "field norms");
  auto fast = FastFieldsWriter::from_schema_and_tokenizer_manager(index.schema(), TokenizerManager::default_manager());
  check(fast.has_value(), "fast fields");
  for (size_t d = 0; d < docs.size(); ++d) check(fast->add_document(CompactDoc()).has_value(), "fast field doc");
  auto fast_file = must(segment.open_write(SegmentComponent::FastFields), "fast field file");
  check(fast->serialize(*fast_file).has_value() && common::terminate(std::move(fast_file)).has_value(), "fast fields");
  const IndexSettings& settings = index.settings();
  auto store = StoreWriter::create(std::move(*segment.open_write(SegmentComponent::Store)), settings.docstore_compression,
                                   settings.docstore_blocksize, settings.docstore_compress_dedicated_thread);
  check(store.has_value(), "store");
  for (const auto& d : docs) {
    CompactDoc doc;
    check(doc.add_text(kPath, d.path).has_value(), "path");
    check(store->store(doc, index.schema()).has_value(), "store doc");
  }
  check(std::move(*store).close().has_value(), "close store");
  return segment.meta();
}

BoxedQuery build_query(const BenchQuery& q) {
  auto term = [](const std::string& w) {
    return std::make_unique<TermQuery>(Term::from_field_text(kText, w), IndexRecordOption::WithFreqs);
  };
  if (q.kind == "term") return term(q.terms.at(0));
  std::vector<BooleanQuery::Clause> clauses;
  for (const auto& w : q.terms) clauses.emplace_back(q.kind == "and" ? Occur::Must : Occur::Should, term(w));
  return std::make_unique<BooleanQuery>(std::move(clauses));
}

double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t k = std::max<size_t>(1, static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size()))));
  return v[std::min(k, v.size()) - 1];
}

// Documents offered to a top-10 collector with pruning, and documents an exhaustive pass scores.
std::pair<uint64_t, uint64_t> scored_counts(const Searcher& searcher, const Query& query) {
  auto weight = must(query.weight(EnableScoring::enabled_from_searcher(searcher)), "weight");
  uint64_t offered = 0, exhaustive = 0;
  for (const SegmentReader& reader : searcher.segment_readers()) {
    TopNComputer<DocId> top(10);
    (void)weight->for_each_pruning(std::numeric_limits<float>::lowest(), reader, [&](DocId d, Score s) {
      ++offered;
      top.push({s, d});
      return top.threshold().value_or(std::numeric_limits<float>::lowest());
    });
    (void)weight->for_each(reader, [&](DocId, Score) { ++exhaustive; });
  }
  return {offered, exhaustive};
}

void run(const char* docs_file, const char* queries_file, int rounds) {
  const auto docs = read_corpus(docs_file);
  const auto all_queries = read_queries(queries_file);
  std::vector<BenchQuery> queries;
  for (const auto& q : all_queries) {
    if (q.kind != "phrase") queries.push_back(q);
  }
  const auto folder = std::filesystem::temp_directory_path() / "teralith-bench-query-classes";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const Schema schema = bench_schema();
  auto managed = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(MmapDirectory::open(folder).value())).value();
  check(save_new_metas(schema, IndexSettings{}, managed).has_value(), "metas");
  const Index index = Index::open_from_metas(std::move(managed), IndexMeta::with_schema(schema), SegmentMetaInventory());
  IndexMeta meta = IndexMeta::with_schema(schema);
  const auto start = Clock::now();
  meta.segments.push_back(write_corpus_segment(index, docs));
  check(save_metas(meta, index.directory()).has_value(), "commit");
  std::printf("teralith index (direct segment write): docs=%zu secs=%.3f\n", docs.size(),
              std::chrono::duration<double>(Clock::now() - start).count());
  auto reader = must(index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into(), "reader");
  const Searcher searcher = reader.searcher();

  std::vector<BoxedQuery> built;
  for (const auto& q : queries) built.push_back(build_query(q));
  size_t sink = 0;
  auto once = [&](size_t i) {
    auto hits = must(search(searcher, *built[i], TopDocs::with_limit(10)), "search");
    for (const auto& h : hits) sink += must(searcher.doc(h.doc), "fetch").get_first(kPath).has_value() ? 1 : 0;
    return hits.size();
  };
  std::map<std::string, std::vector<double>> latency;
  std::vector<std::string> order;
  for (const auto& q : queries) {
    if (!latency.count(q.cls)) order.push_back(q.cls);
    latency[q.cls];
  }
  for (size_t i = 0; i < built.size(); ++i) once(i);
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < built.size(); ++i) {
      const auto t0 = Clock::now();
      once(i);
      latency[queries[i].cls].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  std::printf("%-8s %-8s %6s %10s %10s %10s %10s\n", "engine", "class", "n", "p50_us", "p99_us", "mean_us", "max_us");
  for (const auto& c : order) {
    const auto& v = latency[c];
    double mean = 0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    std::printf("%-8s %-8s %6zu %10.1f %10.1f %10.1f %10.1f\n", "teralith", c.c_str(), v.size(), pct(v, 50), pct(v, 99),
                mean, *std::max_element(v.begin(), v.end()));
  }
  std::printf("\n%-8s %14s %14s\n", "class", "offered_avg", "exhaustive_avg");
  std::map<std::string, std::pair<double, double>> counts;
  std::map<std::string, size_t> per_class;
  for (size_t i = 0; i < built.size(); ++i) {
    const auto [offered, exhaustive] = scored_counts(searcher, *built[i]);
    counts[queries[i].cls].first += static_cast<double>(offered);
    counts[queries[i].cls].second += static_cast<double>(exhaustive);
    ++per_class[queries[i].cls];
  }
  for (const auto& c : order) {
    const double n = static_cast<double>(per_class[c]);
    std::printf("%-8s %14.0f %14.0f\n", c.c_str(), counts[c].first / n, counts[c].second / n);
  }
  std::printf("(sink %zu)\n", sink);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace teralith

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s EN_NPM_DOCS EN_NPM_QUERIES [ROUNDS]\n", argv[0]);
    return 2;
  }
  teralith::run(argv[1], argv[2], argc > 3 ? std::atoi(argv[3]) : 10);
  return 0;
}
