// Query latency per class of the bench kit's query set, in the kit's output format, so
// that the lines can be put beside its Lucene, Xapian and SQLite drivers' row by row:
// top 10 by BM25 with each hit's stored path fetched, one warm-up pass, then timed
// passes. Also prints, per class, the documents offered to the top-10 collector with
// block-WAND pruning against the documents an exhaustive evaluation scores.
//
// The index is made as a user's would be: the index writer (one worker) adds every
// document (title and body as one text field with positions under the default analyzer,
// the path stored), commits once, and the merges that commit starts are let finish; the
// queries run over whatever segments are then left.
//
//   teralith_bench_query_classes EN_NPM_DOCS EN_NPM_QUERIES [ROUNDS]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "bench_corpus.hpp"
#include "bench_support/kit_files.hpp"
#include "bench_support/latency_lines.hpp"
#include "bench_support/timing.hpp"
#include "teralith/collector/top_docs.hpp"
#include "teralith/directory/mmap_directory.hpp"
#include "teralith/index/index.hpp"
#include "teralith/indexer/index_writer.hpp"
#include "teralith/query/boolean_query.hpp"
#include "teralith/query/phrase_query.hpp"
#include "teralith/query/term_query.hpp"
#include "teralith/reader/index_reader.hpp"
#include "teralith/reader/search.hpp"

namespace teralith {
namespace {

using bench::kCorpusPath;
using bench::kCorpusText;
using fw::bench::Clock;
using fw::bench::KitQuery;

template <class T, class E>
T must(std::expected<T, E> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "failed: %s: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

// Indexes the corpus with the index writer and one commit, then lets the merges that
// commit started finish.
Index index_corpus(const std::vector<bench::CorpusDoc>& docs, const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  Index index = must(open_index_checking_schema(std::make_unique<MmapDirectory>(must(MmapDirectory::open(folder), "dir")),
                                                bench::corpus_schema()),
                     "index");
  const auto start = Clock::now();
  IndexWriter writer = must(IndexWriter::open(index, 1, 50'000'000), "writer");
  for (const auto& d : docs) {
    CompactDoc doc;
    (void)doc.add_text(kCorpusText, d.text);
    (void)doc.add_text(kCorpusPath, d.path);
    must(writer.add_document(std::move(doc)), "add");
  }
  must(writer.commit(), "commit");
  const size_t committed = index.searchable_segment_metas()->size();
  writer.wait_merging_threads();
  std::printf("teralith index (index writer, one commit): docs=%zu secs=%.3f segments_committed=%zu "
              "segments_after_merges=%zu\n",
              docs.size(), std::chrono::duration<double>(Clock::now() - start).count(), committed,
              index.searchable_segment_metas()->size());
  return index;
}

BoxedQuery build_query(const KitQuery& q) {
  auto term = [](const std::string& w) {
    return std::make_unique<TermQuery>(Term::from_field_text(kCorpusText, w), IndexRecordOption::WithFreqs);
  };
  if (q.kind == "term") return term(q.terms.at(0));
  if (q.kind == "phrase") {
    std::vector<std::pair<uint32_t, Term>> terms;
    for (uint32_t i = 0; i < q.terms.size(); ++i) terms.emplace_back(i, Term::from_field_text(kCorpusText, q.terms[i]));
    return std::make_unique<PhraseQuery>(PhraseQuery::new_with_offset(std::move(terms)));
  }
  std::vector<BooleanQuery::Clause> clauses;
  for (const auto& w : q.terms) clauses.emplace_back(q.kind == "and" ? Occur::Must : Occur::Should, term(w));
  return std::make_unique<BooleanQuery>(std::move(clauses));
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
  uint64_t text_bytes = 0;
  const auto docs = bench::read_corpus(docs_file, text_bytes);
  const auto queries = fw::bench::read_queries(queries_file);
  const auto folder = std::filesystem::temp_directory_path() /
                      ("teralith-bench-query-classes-" + std::to_string(getpid()));
  const Index index = index_corpus(docs, folder);
  auto reader = must(index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into(), "reader");
  const Searcher searcher = reader.searcher();
  std::printf("teralith searcher: segments=%zu docs=%llu\n", searcher.segment_readers().size(),
              static_cast<unsigned long long>(must(searcher.total_num_docs(), "docs")));

  std::vector<BoxedQuery> built;
  for (const auto& q : queries) built.push_back(build_query(q));
  size_t sink = 0;
  auto once = [&](size_t i) {
    auto hits = must(search(searcher, *built[i], TopDocs::with_limit(10)), "search");
    for (const auto& h : hits) sink += must(searcher.doc(h.doc), "fetch").get_first(kCorpusPath).has_value() ? 1 : 0;
    return hits.size();
  };
  fw::bench::LatencyLines lines;
  for (size_t i = 0; i < built.size(); ++i) lines.add_hits(queries[i].cls, static_cast<double>(once(i)));
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < built.size(); ++i) {
      const auto t0 = Clock::now();
      once(i);
      lines.add_time(queries[i].cls, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  // The kit's lines; avg_hits counts the hits returned (at most 10), not all matches.
  lines.print("teralith", rounds);
  // Documents scored per query, averaged per class: with block-WAND pruning (those offered
  // to the top-10 collector) and without (every match).
  std::printf("\n%-8s %14s %14s\n", "class", "scored_wand", "scored_all");
  std::map<std::string, std::pair<double, double>> counts;
  std::map<std::string, size_t> per_class;
  for (size_t i = 0; i < built.size(); ++i) {
    const auto [offered, exhaustive] = scored_counts(searcher, *built[i]);
    counts[queries[i].cls].first += static_cast<double>(offered);
    counts[queries[i].cls].second += static_cast<double>(exhaustive);
    ++per_class[queries[i].cls];
  }
  for (const auto& c : lines.classes()) {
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
