// The wiki search on a real wiki folder, measured the way the program runs it:
//
//   wiki_search_bench index WIKI QUERIES [DOCS]
//       the wiki index's full rebuild of WIKI (its ".wiki_index" is replaced), printed as the
//       bench kit's index line, with the time the segmenter takes over the same pages (a
//       second pass, cutting titles and bodies as the indexer's analyzer does), the index's
//       size on disk and the peak memory; then the kit's query set (QUERIES) through the
//       "search_pages" command, one warm-up pass and 10 timed ones, printed as the kit's
//       latency lines; then the same queries doing the kit drivers' work over the same index
//       ("ours-kit": the top 10 hits and their stored paths, no snippets), and the top 10
//       alone ("ours-top10"). With DOCS (the kit's corpus file of the same pages): how many
//       of the pages holding each rare two-character Chinese query word the search finds.
//   wiki_search_bench rebuild WIKI
//       the full rebuild and its index line alone (for a run on several cores beside the
//       peers: the program's writer indexes on several threads while the rebuild walks).
//   wiki_search_bench queries WIKI QUERIES [ROUNDS [kit|top10]]
//       only the query set, over the index already in WIKI (for profiling the search); with
//       "kit" or "top10", the "ours-kit" or "ours-top10" work instead of the command's.
//   wiki_search_bench save WIKI CASES
//       from "write_page" returning to a "search_pages" that finds the page's new word.
//   wiki_search_bench rebuild-waits WIKI ROUNDS
//       the longest "search_pages" and "write_page" while full rebuilds of WIKI run.
//
// The search command has one query form: the words typed, any of which may match (quotes
// and operators are dropped with the punctuation). Every query class of the kit is
// therefore typed as its words separated by spaces. It returns up to 50 hits, each with its
// path and an HTML snippet (always made), where the kit's drivers fetch the paths of 10.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <strict_json/json.hpp>

#include "bench_support/kit_files.hpp"
#include "bench_support/latency_lines.hpp"
#include "bench_support/timing.hpp"
#include "command_runner.hpp"
#include "private_settings.hpp"
#include "fs/search/page_walk.hpp"
#include "fs/search/segmenter.hpp"
#include "fs/search/wiki_index.hpp"
#include "fs/search/wiki_search.hpp"
#include "teralith/collector/top_docs.hpp"
#include "teralith/query/query.hpp"
#include "teralith/reader/search.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace search = fw::fs::search;
using Json = strict_json::Value;
using fw::bench::Clock;
using fw::bench::percentile;
using fw::bench::seconds_since;

// Runs one command through the dispatcher, as the window does; exits on an error answer.
Json command(const std::string& name, const std::vector<std::pair<std::string, std::string>>& args) {
  Json object = Json::object();
  for (const auto& [key, value] : args) object.set(key, Json(value));
  fw::bench::CommandAnswer answer = fw::bench::run_command(name, object);
  if (!answer.handled || !answer.result) {
    std::fprintf(stderr, "%s failed: %s\n", name.c_str(), answer.error.c_str());
    std::exit(1);
  }
  return std::move(*answer.result);
}

Json search_pages(const stdfs::path& wiki, const std::string& query) {
  return command("search_pages", {{"dir", wiki.string()}, {"query", query}});
}

// ---- index ----

std::string read_file(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}


struct PagesText {
  size_t pages = 0;
  size_t bytes = 0;
  double segment_secs = 0;
};

// Cuts every page's title and body as the indexer's analyzer does (search mode), timing only
// the cutting.
PagesText segment_pages(const stdfs::path& wiki) {
  auto segmenter = search::default_segmenter();
  if (!segmenter) {
    std::fprintf(stderr, "segmenter: %s\n", segmenter.error().message.c_str());
    std::exit(1);
  }
  PagesText text;
  std::vector<search::SegmentWord> words;
  (void)search::walk_pages(wiki, [&](const search::PageDocument& page) -> fw::Result<void> {
    text.pages += 1;
    text.bytes += page.name.size() + page.body.size();
    const auto start = Clock::now();
    for (const std::string* field : {&page.name, &page.body}) {
      words.clear();
      (*segmenter)->cut(*field, search::SegmentMode::Search, 0, 0, words);
    }
    text.segment_secs += seconds_since(start);
    return {};
  });
  return text;
}

void rebuild(const stdfs::path& wiki) {
  if (auto done = search::rebuild_index(wiki.string()); !done) {
    std::fprintf(stderr, "rebuild: %s\n", done.error().message.c_str());
    std::exit(1);
  }
}

uint64_t folder_bytes(const stdfs::path& folder) {
  uint64_t bytes = 0;
  for (const auto& e : stdfs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) bytes += e.file_size();
  }
  return bytes;
}

void index_and_report(const stdfs::path& wiki) {
  stdfs::remove_all(wiki / search::kIndexFolderName);
  // Loading the dictionaries happens once per process, before the first page; the peers'
  // figures leave out their start-up too.
  const auto load = Clock::now();
  (void)search::default_segmenter();
  std::printf("ours segmenter dictionaries loaded in %.3f s (once per process, not counted below)\n",
              seconds_since(load));
  const auto start = Clock::now();
  rebuild(wiki);
  const double secs = seconds_since(start);
  const long rss = fw::bench::peak_rss_kb();
  const PagesText text = segment_pages(wiki);
  std::printf("ours index: docs=%zu text_bytes=%zu secs=%.3f docs_per_s=%.0f MB_per_s=%.2f\n", text.pages,
              text.bytes, secs, static_cast<double>(text.pages) / secs, static_cast<double>(text.bytes) / 1e6 / secs);
  std::printf("  index_bytes=%llu (%.1f MB) peak_rss_KB=%ld segmentation_secs=%.3f (%.0f%% of the rebuild)\n",
              static_cast<unsigned long long>(folder_bytes(wiki / search::kIndexFolderName)),
              static_cast<double>(folder_bytes(wiki / search::kIndexFolderName)) / 1e6, rss, text.segment_secs,
              100 * text.segment_secs / secs);
}

// ---- queries ----

struct Query {
  std::string cls;
  std::vector<std::string> terms;
  std::string typed;
};

std::vector<Query> load_queries(const stdfs::path& file) {
  std::vector<Query> queries;
  for (auto& k : fw::bench::read_queries(file)) {
    Query q{std::move(k.cls), std::move(k.terms), ""};
    for (const auto& t : q.terms) q.typed += (q.typed.empty() ? "" : " ") + t;
    queries.push_back(std::move(q));
  }
  return queries;
}

// One warm-up pass, then `rounds` timed passes; the kit's latency lines. Returns the hit
// count of each query.
using SearchFn = std::function<size_t(const std::string&)>;

std::vector<size_t> run_queries(const char* engine, const SearchFn& run, const std::vector<Query>& queries,
                                int rounds) {
  fw::bench::LatencyLines lines;
  std::vector<size_t> counts;
  for (const auto& q : queries) counts.push_back(run(q.typed));
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < queries.size(); ++i) {
      const auto start = Clock::now();
      const size_t found = run(queries[i].typed);
      lines.add_time(queries[i].cls, seconds_since(start) * 1e6);
      if (r == 0) lines.add_hits(queries[i].cls, static_cast<double>(found));
    }
  }
  lines.print(engine, rounds);
  return counts;
}

// The kit drivers' work over the wiki index, for a like-for-like line beside theirs: the
// query the command runs, the top 10 hits,
// and with `fetch_paths` each hit's stored path. The path shares its stored block with the
// page's body, which the drivers' indexes do not store: the line without it shows what the
// ranking alone takes.
size_t kit_work(const std::string& query, bool fetch_paths) {
  search::IndexStateReader reading;
  const search::IndexState* state = reading.state();
  if (!state) return 0;
  const auto searcher = state->reader.searcher();
  const auto parsed = search::parse_wiki_query(*state, query);
  if (!parsed) return 0;
  const auto hits = teralith::search(searcher, *parsed, teralith::TopDocs::with_limit(10));
  if (!hits) return 0;
  if (!fetch_paths) return hits->size();
  size_t found = 0;
  for (const auto& hit : *hits) {
    const auto doc = searcher.doc(hit.doc);
    const auto path = doc ? doc->get_first(state->fields.path) : std::nullopt;
    found += path && path->as_str() && !path->as_str()->empty() ? 1 : 0;
  }
  return found;
}

// What the snippets would cost if each re-analysed its hit's whole body (they cut only a
// window of a long page): one pass over the queries, and for each the time the segmenter
// needs to cut the bodies of its hits once, reading the pages left out.
void snippet_share(const stdfs::path& wiki, const std::vector<Query>& queries) {
  const search::Segmenter* segmenter = *search::default_segmenter();
  double search_secs = 0, cut_secs = 0;
  std::vector<search::SegmentWord> words;
  for (const auto& q : queries) {
    const auto start = Clock::now();
    const auto found = search::grep_wiki(wiki.string(), q.typed);
    search_secs += seconds_since(start);
    if (!found) continue;
    for (const auto& hit : *found) {
      const std::string body = read_file(hit.path).substr(0, search::kSnippetSourceBytes);
      const auto cut = Clock::now();
      words.clear();
      segmenter->cut(body, search::SegmentMode::Search, 0, 0, words);
      cut_secs += seconds_since(cut);
    }
  }
  const double n = static_cast<double>(queries.size());
  std::printf("ours per query: search_us=%.0f; cutting the hits' whole bodies once would take us=%.0f (%.0f%%)\n",
              search_secs / n * 1e6, cut_secs / n * 1e6, 100 * cut_secs / search_secs);
}

// The kit's corpus file: each document's title and body, as one text.
std::vector<std::string> load_doc_texts(const stdfs::path& file) {
  std::vector<std::string> texts;
  fw::bench::read_corpus(file, [&](fw::bench::CorpusRecord& r) { texts.push_back(r.title + "\n" + r.body); });
  return texts;
}

bool two_han_characters(const std::string& word) {
  return word.size() == 6 && static_cast<unsigned char>(word[0]) >= 0xE4 && static_cast<unsigned char>(word[3]) >= 0xE4;
}

// For the rare two-character words: of the pages that hold the word (found by plain text
// search in the corpus, at most 50 counted, as the search returns 50), how many the search
// returns.
void two_character_recall(const std::vector<Query>& queries, const std::vector<size_t>& counts,
                          const stdfs::path& docs_file) {
  const auto texts = load_doc_texts(docs_file);
  size_t words = 0, missed = 0, expected = 0, found = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    const auto& q = queries[i];
    if (q.cls != "t_low" || q.terms.size() != 1 || !two_han_characters(q.terms[0])) continue;
    size_t holding = 0;
    for (const auto& t : texts) holding += t.find(q.terms[0]) != std::string::npos ? 1 : 0;
    words += 1;
    missed += counts[i] == 0 ? 1 : 0;
    expected += std::min<size_t>(holding, search::kMaxHits);
    found += std::min({counts[i], holding, search::kMaxHits});
  }
  std::printf("ours two-character words (t_low): words=%zu not_found=%zu pages_holding=%zu found=%zu recall=%.3f\n",
              words, missed, expected, found, expected ? static_cast<double>(found) / expected : 0.0);
}

// ---- page saves ----

// A word no page holds: letters only, so the analyzer keeps it whole. The pages keep the
// words an earlier run wrote into them, so every run starts its words elsewhere.
std::string fresh_word(size_t n) {
  static const size_t run = static_cast<size_t>(std::chrono::system_clock::now().time_since_epoch().count());
  n += run % 10'000 * 40;
  std::string word = "zqxjv";
  for (size_t i = 0; i < 4; ++i, n /= 26) word += static_cast<char>('a' + n % 26);
  return word;
}

std::vector<stdfs::path> some_pages(const stdfs::path& wiki, size_t count) {
  std::vector<stdfs::path> pages;
  for (const auto& e : stdfs::recursive_directory_iterator(wiki)) {
    if (pages.size() == count) break;
    if (e.is_regular_file() && e.path().extension() == ".md" && !e.path().filename().string().starts_with(".") &&
        e.path().string().find("/.wiki_index") == std::string::npos)
      pages.push_back(e.path());
  }
  return pages;
}

bool lists(const Json& found, const stdfs::path& page) {
  return std::ranges::any_of(found.items(), [&](const Json& hit) {
    const Json* path = hit.find("path");
    return path && path->is_string() && path->as_string() == page.string();
  });
}

void print_ms(const char* what, const std::vector<double>& ms) {
  std::printf("  %-34s n=%zu p50_ms=%.1f p99_ms=%.1f max_ms=%.1f\n", what, ms.size(), percentile(ms, 50),
              percentile(ms, 99), *std::max_element(ms.begin(), ms.end()));
}

void save_to_searchable(const stdfs::path& wiki, size_t cases) {
  rebuild(wiki);
  std::vector<double> save_ms, searchable_ms;
  size_t searches = 0;
  const auto pages = some_pages(wiki, cases);
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string word = fresh_word(i);
    const std::string text = read_file(pages[i]) + "\n\n" + word + "\n";
    // A user's save falls anywhere within the reader's polling period. Saving right after the
    // last find would always land just after a poll and wait the whole period, so the saves are
    // spread evenly over one period instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(i * 97 % 500));
    const auto start = Clock::now();
    command("write_page", {{"path", pages[i].string()}, {"content", text}});
    const auto saved = Clock::now();
    save_ms.push_back(std::chrono::duration<double, std::milli>(saved - start).count());
    while (!lists(search_pages(wiki, word), pages[i])) {
      searches += 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (seconds_since(saved) > 10) {
        std::fprintf(stderr, "%s: not found after 10 s\n", word.c_str());
        std::exit(1);
      }
    }
    searchable_ms.push_back(seconds_since(saved) * 1e3);
  }
  std::printf("ours save to searchable (%zu pages of %s, saves spread over the 500 ms polling period):\n",
              pages.size(), wiki.c_str());
  print_ms("write_page itself", save_ms);
  print_ms("write_page returned -> found", searchable_ms);
  std::printf("  searches that did not find it yet: %zu\n", searches);
}

// ---- waits during a rebuild ----

// One command's time, and how much of it the thread spent off its core: a thread that went
// to sleep (a voluntary switch: a lock, a disk read or write) waited for something; one that
// was only put aside for other threads waited for a core.
struct Timed {
  double wall_ms = 0;
  double off_core_ms = 0;
  bool slept = false;
};

struct ThreadUsage {
  double cpu_ms;
  long voluntary_switches;
};

ThreadUsage thread_usage() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return {ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_nvcsw};
}

template <class F>
Timed timed(F&& run) {
  const auto usage = thread_usage();
  const auto start = Clock::now();
  run();
  Timed t;
  t.wall_ms = seconds_since(start) * 1e3;
  const auto after = thread_usage();
  t.off_core_ms = std::max(0.0, t.wall_ms - (after.cpu_ms - usage.cpu_ms));
  t.slept = after.voluntary_switches > usage.voluntary_switches;
  return t;
}

struct Waits {
  std::vector<Timed> searches, saves;
};

// Searches one after another, and a save every 50 ms or so (as typing with autosave makes
// them), until `done`.
Waits searches_and_saves(const stdfs::path& wiki, const stdfs::path& page, const std::string& text,
                         const std::atomic<bool>& done) {
  Waits waits;
  auto last_save = Clock::now();
  for (size_t i = 0; !done; ++i) {
    waits.searches.push_back(timed([&] { search_pages(wiki, i % 2 ? "install" : "options module"); }));
    if (seconds_since(last_save) < 0.05) continue;
    last_save = Clock::now();
    waits.saves.push_back(timed([&] {
      command("write_page", {{"path", page.string()}, {"content", text + "\n" + fresh_word(i) + "\n"}});
    }));
  }
  return waits;
}

void print_timed(const char* what, const std::vector<Timed>& times) {
  std::vector<double> wall, slept;
  double off_core = 0;
  for (const auto& t : times) {
    wall.push_back(t.wall_ms);
    if (t.slept) slept.push_back(t.wall_ms);
    off_core = std::max(off_core, t.off_core_ms);
  }
  print_ms(what, wall);
  std::printf("  %-34s longest time off the core %.1f ms; %zu of them slept (lock or disk), the longest %.1f ms\n", "",
              off_core, slept.size(), slept.empty() ? 0.0 : *std::max_element(slept.begin(), slept.end()));
}

void print_waits(const Waits& waits) {
  print_timed("search_pages", waits.searches);
  print_timed("write_page", waits.saves);
}

// The same searches and saves first for a few seconds with no rebuild (what they take
// anyway), then during each of `rounds` full rebuilds.
void rebuild_waits(const stdfs::path& wiki, int rounds) {
  rebuild(wiki);  // the index is open, as after start-up
  const auto pages = some_pages(wiki, 1);
  const std::string text = read_file(pages.at(0));
  {
    std::atomic<bool> done{false};
    std::thread timer([&] {
      std::this_thread::sleep_for(std::chrono::seconds(4));
      done = true;
    });
    const Waits waits = searches_and_saves(wiki, pages[0], text, done);
    timer.join();
    std::printf("ours with no rebuild running (4 s):\n");
    print_waits(waits);
  }
  for (int r = 0; r < rounds; ++r) {
    std::atomic<bool> done{false};
    double rebuild_secs = 0;
    std::thread rebuilder([&] {
      const auto start = Clock::now();
      rebuild(wiki);
      rebuild_secs = seconds_since(start);
      done = true;
    });
    const Waits waits = searches_and_saves(wiki, pages[0], text, done);
    rebuilder.join();
    std::printf("ours during a full rebuild (%.2f s, round %d):\n", rebuild_secs, r + 1);
    print_waits(waits);
  }
}

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s index WIKI QUERIES [DOCS] | rebuild WIKI | queries WIKI QUERIES [ROUNDS [kit|top10]] | save WIKI CASES | rebuild-waits WIKI ROUNDS\n", self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show up as they come, also in a log
  if (argc < 3) return usage(argv[0]);
  const std::string mode = argv[1];
  if (mode != "rebuild" && argc < 4) return usage(argv[0]);
  const stdfs::path wiki = stdfs::absolute(argv[2]).lexically_normal();
  const stdfs::path home = fw::bench::private_settings(wiki, "/tmp/wiki-search-bench-XXXXXX");
  if (mode == "index") {
    index_and_report(wiki);
    const auto queries = load_queries(argv[3]);
    // "ours": the command's search itself (analyzer, parser, top hits, stored fields,
    // snippets); "ours-cmd": the whole "search_pages" command, with its argument checks and
    // the answer built as JSON.
    const auto counts = run_queries(
        "ours",
        [&](const std::string& q) {
          auto found = search::grep_wiki(wiki.string(), q);
          return found ? found->size() : 0;
        },
        queries, 10);
    run_queries(
        "ours-cmd", [&](const std::string& q) { return search_pages(wiki, q).items().size(); }, queries, 10);
    run_queries("ours-kit", [](const std::string& q) { return kit_work(q, true); }, queries, 10);
    run_queries("ours-top10", [](const std::string& q) { return kit_work(q, false); }, queries, 10);
    snippet_share(wiki, queries);
    if (argc > 4) two_character_recall(queries, counts, argv[4]);
  } else if (mode == "rebuild") {
    index_and_report(wiki);
  } else if (mode == "queries") {
    // The query set alone over the index already in WIKI, for profiling the search.
    if (auto opened = search::open_or_create_index(wiki.string()); !opened) {
      std::fprintf(stderr, "open: %s\n", opened.error().message.c_str());
      return 1;
    }
    // "kit" or "top10" after ROUNDS runs the kit drivers' work instead of the command's search.
    const auto queries = load_queries(argv[3]);
    const int rounds = argc > 4 ? std::stoi(argv[4]) : 10;
    const std::string work = argc > 5 ? argv[5] : "";
    if (work == "kit") {
      run_queries("ours-kit", [](const std::string& q) { return kit_work(q, true); }, queries, rounds);
    } else if (work == "top10") {
      run_queries("ours-top10", [](const std::string& q) { return kit_work(q, false); }, queries, rounds);
    } else {
      run_queries(
          "ours",
          [&](const std::string& q) {
            auto found = search::grep_wiki(wiki.string(), q);
            return found ? found->size() : 0;
          },
          queries, rounds);
    }
  } else if (mode == "save") {
    save_to_searchable(wiki, std::stoull(argv[3]));
  } else if (mode == "rebuild-waits") {
    rebuild_waits(wiki, std::stoi(argv[3]));
  } else {
    return usage(argv[0]);
  }
  stdfs::remove_all(home);
  return 0;
}
