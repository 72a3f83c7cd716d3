// How long the wiki listings take on a real wiki folder, each run through the dispatcher
// exactly as the window runs it (on the calling thread, answer built as JSON).
//
//   listing_bench WIKI_FOLDER [ROUNDS [COMMAND...]]
//
// The folder is named as the wiki folder in a private settings file; nothing in it is
// written (the watcher's index rebuild is replaced by a no-op, so only the watcher's own
// start is timed). One warm-up call, then ROUNDS timed calls (default 10) per command;
// prints min / median / max milliseconds, the answer's size and a hash of the answer, so
// that two builds can be checked for giving the same results.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <strict_json/json.hpp>

#include "bench_support/timing.hpp"
#include "command_runner.hpp"
#include "private_settings.hpp"
#include "fs/index_updates.hpp"
#include "fs/watcher.hpp"

namespace {

namespace stdfs = std::filesystem;
using Json = strict_json::Value;

class NoIndex final : public fw::fs::IndexUpdates {
 public:
  fw::Result<void> upsert_page(const std::string&, const std::string&, const std::string&, const std::string&,
                               const std::string&) override {
    return {};
  }
  fw::Result<void> remove_from_index(const std::string&) override { return {}; }
  fw::Result<void> rebuild_index(const std::string&) override { return {}; }
};

uint64_t fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

struct Timed {
  double ms = 0;
  std::string answer;
};

Timed run(const std::string& command, const Json& args) {
  const fw::bench::CommandAnswer answer = fw::bench::run_command(command, args);
  Timed t;
  t.ms = answer.seconds * 1e3;
  if (!answer.handled) {
    t.answer = "not handled";
  } else {
    t.answer = answer.result ? "ok:" + strict_json::write_compact(*answer.result) : "err:" + answer.error;
  }
  return t;
}

void bench(const std::string& command, const Json& args, int rounds) {
  const Timed first = run(command, args);  // warm-up: the folder's metadata is in the cache from here on
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) ms.push_back(run(command, args).ms);
  std::sort(ms.begin(), ms.end());
  std::printf("%-22s %9.2f %9.2f %9.2f %10zu  %016llx%s\n", command.c_str(), ms.front(), fw::bench::median(ms),
              ms.back(), first.answer.size(), static_cast<unsigned long long>(fnv1a(first.answer)),
              first.answer.starts_with("ok:") ? "" : ("  " + first.answer.substr(0, 80)).c_str());
}

std::string first_page(const stdfs::path& wiki) {
  for (const auto& e : stdfs::recursive_directory_iterator(wiki)) {
    if (e.is_regular_file() && e.path().extension() == ".md") return e.path().string();
  }
  return (wiki / "none.md").string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WIKI_FOLDER [ROUNDS [COMMAND...]]\n", argv[0]);
    return 2;
  }
  const stdfs::path wiki = stdfs::absolute(argv[1]).lexically_normal();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const stdfs::path home = fw::bench::private_settings(wiki, "/tmp/listing-bench-XXXXXX");
  NoIndex no_index;
  fw::fs::set_index_updates(&no_index);

  Json dir = Json::object();
  dir.set("dir", Json(wiki.string()));
  Json one_page = Json::object();
  one_page.set("path", Json(first_page(wiki)));
  one_page.set("wikiDir", Json(wiki.string()));

  std::vector<std::string> chosen(argv + std::min(argc, 3), argv + argc);
  auto wanted = [&](const std::string& c) { return chosen.empty() || std::ranges::count(chosen, c) > 0; };
  std::printf("%s, %d rounds\n%-22s %9s %9s %9s %10s  %s\n", wiki.c_str(), rounds, "command", "min ms", "median",
              "max", "bytes", "answer hash");
  for (const char* command : {"list_pages", "list_all_pages", "wiki_stats", "list_files_recursive", "watch_wiki_dir"}) {
    if (wanted(command)) bench(command, dir, rounds);
  }
  if (wanted("get_page_meta")) bench("get_page_meta", one_page, rounds);

  fw::fs::stop_watching();
  fw::fs::set_index_updates(nullptr);
  stdfs::remove_all(home);
  return 0;
}
