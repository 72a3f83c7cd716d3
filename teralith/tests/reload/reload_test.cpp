// Reloading while searches run: a child process commits one segment after another while
// threads of this process search the current searcher of an OnCommit reader and reload it
// themselves. Run under ThreadSanitizer in CI. Every searcher any thread sees must be one
// whole commit: commit k names segments 0..k, segment i holding i + 1 documents "c<i> all".

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "index/inverted_index_reader.hpp"
#include "support/segment_fixture.hpp"
#include "teralith/reader/index_reader.hpp"
#include "test_support/temp_dir.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace teralith {
namespace {

using fw::testing::TempDir;

// Carries the index directory to the child and also marks it as the child: the committer test
// skips itself when the variable is absent.
constexpr const char* kChildDirVariable = "TERALITH_RELOAD_CHILD_DIR";
// Counts the parent's first commit too, so the child adds segments 1 to 11.
constexpr int kCommits = 12;

// commit_docs(2) gives three copies of "c2 all", so both size and text identify a segment.
std::vector<std::string> commit_docs(int k) { return std::vector<std::string>(k + 1, "c" + std::to_string(k) + " all"); }

// Empty when the searcher is one whole commit.
std::string check_searcher(const Searcher& searcher) {
  const auto& segments = searcher.segment_readers();
  if (segments.empty()) return "no segment";
  for (uint32_t i = 0; i < segments.size(); ++i) {
    // Relies on segments keeping commit order: position i must hold i + 1 documents.
    if (segments[i].max_doc() != i + 1) return "segment " + std::to_string(i) + " has the wrong size";
    auto df = searcher.doc_freq(Term::from_field_text(testing::body_field(), "c" + std::to_string(i)));
    if (!df) return df.error().display();
    if (*df != i + 1) return "segment " + std::to_string(i) + " misses documents";
    // Document i is the last one in segment i, so a segment cut short would fail here.
    auto doc = searcher.doc({i, i});
    if (!doc) return doc.error().display();
    if (doc->get_first(testing::body_field())->as_str().value_or("") != commit_docs(static_cast<int>(i))[0]) {
      return "segment " + std::to_string(i) + " returns another document";
    }
  }
  auto all = searcher.doc_freq(Term::from_field_text(testing::body_field(), "all"));
  // Every document contains "all", so its frequency must equal the total, for example 1 + 2 + 3 =
  // 6 after three commits. A mix of two commits' statistics would break this.
  if (!all || *all != searcher.total_num_docs().value()) return "statistics disagree";
  return "";
}

pid_t spawn_committer(const std::filesystem::path& dir) {
  // Restricts the child to the committer; without the filter it would run the reload test as well
  // and spawn children of its own.
  const std::string filter = "--gtest_filter=ReloadChild.CommitsOneSegmentAtATime";
  const std::string env = std::string(kChildDirVariable) + "=" + dir.string();
  // Holds pointers only, into environ and into env, so both must stay alive until posix_spawn
  // returns. The null pointer has to come last, as it ends the list.
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(const_cast<char*>(env.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
  pid_t pid = 0;
  // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
  return pid;
}

// The committer, run in the child process only.
TEST(ReloadChild, CommitsOneSegmentAtATime) {
  const char* dir = std::getenv(kChildDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "runs as the committing child of the reload test";
  auto mmap = MmapDirectory::open(dir);
  ASSERT_TRUE(mmap);
  auto index = open_index_checking_schema(std::make_unique<MmapDirectory>(std::move(*mmap)), testing::body_schema());
  ASSERT_TRUE(index) << index.error().display();
  // Continues from what the parent committed: with one segment present, k starts at 1 and the
  // first opstamp here is 2.
  std::vector<SegmentMeta> segments = index->searchable_segment_metas().value();
  for (int k = static_cast<int>(segments.size()); k < kCommits; ++k) {
    // The segment's files are written before the commit that names them, and each commit lists all
    // earlier segments again.
    segments.push_back(testing::write_segment(*index, commit_docs(k)));
    testing::commit(*index, segments, static_cast<Opstamp>(k + 1));
    // Spreads eleven commits over at least 1.3 seconds, so searches and watcher polls fall between
    // them.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
}

TEST(Reload, SearchersAlwaysSeeWholeCommitsWhileAnotherProcessCommits) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  // Committed before the reader is built, so that no thread ever meets an index without segments.
  testing::commit(index, {testing::write_segment(index, commit_docs(0))}, 1);
  auto reader = index.reader_builder().doc_store_cache_num_blocks(4).try_into();
  ASSERT_TRUE(reader);

  std::atomic<bool> stop{false};
  std::atomic<size_t> searches{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is copied because the loop goes on changing it; the rest is shared by reference.
    threads.emplace_back([&, t] {
      size_t last_seen = 0;
      while (!stop.load()) {
        // Some threads reload themselves, racing the watcher's reloads.
        if (t % 3 == 0) (void)reader->reload();
        const Searcher searcher = reader->searcher();
        std::string problem = check_searcher(searcher);
        // Commits only add segments, so the segment count serves as a commit number that must not
        // fall within one thread.
        if (problem.empty() && searcher.segment_readers().size() < last_seen) problem = "went back to an older commit";
        last_seen = std::max(last_seen, searcher.segment_readers().size());
        if (!problem.empty()) {
          std::lock_guard lock(failures_mutex);
          failures.push_back(problem);
        }
        ++searches;
      }
    });
  }
  const pid_t child = spawn_committer(dir.path());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A failed assertion in the child makes its gtest run exit with a nonzero status, which is how
  // it reaches this process.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The watcher polls every 500 ms: the last commit arrives without anyone asking.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (reader->searcher().segment_readers().size() < kCommits && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Must precede the joins, since the threads loop until they see it.
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(reader->searcher().segment_readers().size(), size_t{kCommits});
  EXPECT_GT(searches.load(), 0u);
  // Read without the mutex because the threads have been joined. front() is evaluated only when
  // the check fails, thus never on an empty vector.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
}

}  // namespace
}  // namespace teralith
