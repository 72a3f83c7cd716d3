/*
 * Tests index readers on real index directories, together with the executor and the warmers they
 * work with. A test writes segments, commits the list of those that make up the index and looks at
 * the searcher the reader then hands out. A searcher is a fixed view of one commit; a reload,
 * asked for or triggered by a commit, builds a new one, runs the warmers on it and only then makes
 * it current. If any of these steps fails, the previous searcher stays. The search tests run a
 * small collector over the segments, and the executor tests check result order, errors and thread
 * names.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "index/inverted_index_reader.hpp"
#include "support/segment_fixture.hpp"
#include "teralith/core/executor.hpp"
#include "teralith/reader/index_reader.hpp"
#include "teralith/reader/search.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

using fw::testing::TempDir;
using testing::body_field;

Term word(const char* w) { return Term::from_field_text(body_field(), w); }

TEST(Searcher, StatisticsAndDocumentsOverAllSegments) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  const SegmentMeta s0 = testing::write_segment(index, {"a b", "a"});
  // The third argument lists the deleted documents, here "a c c", and the last one is the opstamp
  // that the searcher's generation reports for this segment below.
  const SegmentMeta s1 = testing::write_segment(index, {"a c c", "b", "x"}, {0}, 1);
  testing::commit(index, {s0, s1}, 2);
  auto reader = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(reader) << reader.error().display();
  const Searcher searcher = reader->searcher();
  ASSERT_EQ(searcher.segment_readers().size(), 2u);
  EXPECT_EQ(searcher.doc_freq(word("a")).value(), 3u);  // the deleted document counts
  EXPECT_EQ(searcher.doc_freq(word("none")).value(), 0u);
  // A field without this term counts as zero documents and is not an error.
  EXPECT_EQ(searcher.doc_freq(Term::from_field_text(Field(1), "a")).value(), 0u);
  // Totals include the deleted document: 2 + 3 documents, and 3 + 5 tokens below.
  EXPECT_EQ(searcher.total_num_docs().value(), 5u);
  EXPECT_EQ(searcher.total_num_tokens(body_field()).value(), 8u);
  // This is the deleted document: its stored text can still be fetched by address.
  auto doc = searcher.doc({1, 0});
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->get_first(body_field())->as_str().value_or(""), "a c c");
  EXPECT_EQ(searcher.generation().segments.size(), 2u);
  EXPECT_EQ(searcher.generation().segments.at(s1.id()), Opstamp{1});
}

TEST(IndexReader, DefaultsAndGenerations) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  const IndexReaderBuilder defaults = index.reader_builder();
  EXPECT_EQ(defaults.get_reload_policy(), ReloadPolicy::OnCommit);
  EXPECT_EQ(defaults.get_num_warming_threads(), 1u);
  EXPECT_EQ(defaults.get_doc_store_cache_num_blocks(), 100u);

  auto reader = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(reader);
  // An index without any commit of segments still gives a working searcher, which counts as
  // generation 0.
  EXPECT_TRUE(reader->searcher().segment_readers().empty());
  EXPECT_EQ(reader->searcher().generation().generation_id, 0u);
  EXPECT_EQ(reader->searcher().doc_freq(word("a")).value(), 0u);
  // Nothing was committed in between, yet each successful reload makes a new generation.
  ASSERT_TRUE(reader->reload());
  EXPECT_EQ(reader->searcher().generation().generation_id, 1u);
  auto other = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(other);
  // Generation numbers belong to one reader; a second reader on the same index starts at 0 again.
  EXPECT_EQ(other->searcher().generation().generation_id, 0u);
  // Dropped searchers leave the inventory at once.
  EXPECT_EQ(reader->searcher_generation_inventory().list().size(), 1u);
}

TEST(IndexReader, ManualReaderKeepsItsSearcherUntilReload) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  auto reader = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(reader);
  testing::commit(index, {testing::write_segment(index, {"a"})}, 1);
  // Leaves time for an automatic reload to show up, so that the check below would notice one.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(reader->searcher().segment_readers().empty());
  ASSERT_TRUE(reader->reload());
  EXPECT_EQ(reader->searcher().segment_readers().size(), 1u);
}

TEST(IndexReader, FailedReloadKeepsTheCurrentSearcher) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  const SegmentMeta good = testing::write_segment(index, {"a"});
  testing::commit(index, {good}, 1);
  auto reader = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(reader);
  const SegmentMeta broken = testing::write_segment(index, {"b"});
  // Done before the commit, so the commit names a segment that cannot be opened.
  std::filesystem::remove(dir / broken.relative_path(SegmentComponent::Terms));
  testing::commit(index, {good, broken}, 2);
  auto r = reader->reload();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), TeralithError::Kind::OpenReadError);
  // The intact segment of the failed commit was already there; what counts is that the old
  // searcher still serves it.
  EXPECT_EQ(reader->searcher().segment_readers().size(), 1u);
}

TEST(IndexReader, OnCommitFollowsCommitsWithoutBeingAsked) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  auto reader = index.reader_builder().try_into();
  ASSERT_TRUE(reader);
  testing::commit(index, {testing::write_segment(index, {"a", "b"})}, 1);
  // The reload happens in the background at no fixed moment, so the test polls, but gives up after
  // ten seconds. The steady clock keeps that limit independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reader->searcher().segment_readers().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(reader->searcher().segment_readers().size(), 1u);
  EXPECT_EQ(reader->searcher().doc_freq(word("b")).value(), 1u);
}

// A searcher keeps its segments readable after a later commit dropped them and their files
// were deleted: its files stay mapped.
TEST(IndexReader, HeldSearcherSurvivesDeletedSegments) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  const SegmentMeta old = testing::write_segment(index, {"old text"});
  testing::commit(index, {old}, 1);
  auto reader = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(reader);
  // Taken before the second commit, and it must outlive both the reload and the removal of the
  // files.
  const Searcher held = reader->searcher();
  testing::commit(index, {testing::write_segment(index, {"new"})}, 2);
  // Moves the reader on to the new segment first, so only the held searcher still uses the old
  // files.
  ASSERT_TRUE(reader->reload());
  for (const auto& name : old.list_files()) std::filesystem::remove(dir / name);
  EXPECT_EQ(held.doc({0, 0})->get_first(body_field())->as_str().value_or(""), "old text");
  EXPECT_EQ(held.doc_freq(word("old")).value(), 1u);
  // The current searcher sees only the segment of the second commit: a commit replaces the list
  // and does not add to it.
  EXPECT_EQ(reader->searcher().doc_freq(word("old")).value(), 0u);
}

// Racing reloads: an older commit read first but installed last must not replace the
// newer searcher.
TEST(IndexReader, RacingReloadsNeverGoBackwards) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  auto reader = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(reader);
  std::vector<SegmentMeta> segments;
  for (int round = 1; round <= 6; ++round) {
    segments.push_back(testing::write_segment(index, {"r" + std::to_string(round)}));
    // Each commit names all segments so far, so the segment count tells which commit a searcher
    // belongs to.
    testing::commit(index, segments, static_cast<Opstamp>(round));
    std::vector<std::thread> threads;
    // Four reloads compete right after the commit. Each may return in any order, but once all are
    // joined the newest commit must be in place.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&] { EXPECT_TRUE(reader->reload()); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(reader->searcher().segment_readers().size(), segments.size());
  }
}

// The smallest query and collector that run_per_segment accepts. Each segment yields ten times its
// document frequency plus its ordinal, so one number shows both what was counted and where.
struct SegmentCounter {
  struct Weight {
    std::string term;
  };
  struct Query {
    std::string term;
    Result<Weight> weight(const EnableScoring& scoring) const {
      // Fails the search if the weight is built without a searcher or without statistics.
      if (scoring.searcher() == nullptr || scoring.statistics() == nullptr) return std::unexpected(TeralithError::internal_error("no scoring"));
      return Weight{term};
    }
  };
  Result<uint32_t> collect_segment(const Weight& w, uint32_t ord, const SegmentReader& reader) const {
    auto inverted = reader.inverted_index(body_field());
    if (!inverted) return std::unexpected(inverted.error());
    auto n = (*inverted)->doc_freq(word(w.term.c_str()));
    if (!n) return std::unexpected(n.error());
    return *n * 10 + ord;
  }
  // Returns the segment results unmerged, which makes their order visible to the test.
  Result<std::vector<uint32_t>> merge_fruits(std::vector<uint32_t> fruits) const { return fruits; }
};

TEST(Search, RunsTheCollectorOverSegmentsInOrder) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  auto empty = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(empty);
  const Searcher none = empty->searcher();
  // Without segments nothing is collected, and merging an empty list must still succeed.
  EXPECT_TRUE(run_per_segment(none, SegmentCounter::Query{"a"}, SegmentCounter{}, none)->empty());
  testing::commit(index, {testing::write_segment(index, {"a", "a"}), testing::write_segment(index, {"b", "a"})}, 1);
  ASSERT_TRUE(empty->reload());
  const Searcher searcher = empty->searcher();
  // The word a is in two documents of segment 0, giving 2 * 10 + 0, and in one of segment 1,
  // giving 1 * 10 + 1.
  EXPECT_EQ(run_per_segment(searcher, SegmentCounter::Query{"a"}, SegmentCounter{}, searcher).value(),
            (std::vector<uint32_t>{20, 11}));
}

TEST(Executor, MapsInItemOrderOnBothKinds) {
  auto pool = Executor::multi_thread(3, "teralith-test-");
  ASSERT_TRUE(pool);
  for (const Executor& e : {Executor::single_thread(), *pool}) {
    auto empty = e.map([](int x) -> Result<int> { return x; }, std::vector<int>{});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto squares = e.map(
        [](int x) -> Result<int> {
          // Earlier items sleep longer, 18 ms for 1 down to 2 ms for 9, so in the pool later items
          // tend to finish first. The results must follow the order of the items, not that of
          // completion.
          std::this_thread::sleep_for(std::chrono::milliseconds((10 - x) * 2));
          return x * x;
        },
        std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_TRUE(squares);
    EXPECT_EQ(*squares, (std::vector<int>{1, 4, 9, 16, 25, 36, 49, 64, 81}));
  }
}

TEST(Executor, ErrorsStopTheSingleThreadButNotThePool) {
  auto pool = Executor::multi_thread(2, "teralith-test-");
  ASSERT_TRUE(pool);
  for (bool pooled : {false, true}) {
    // Atomic because pool threads count at the same time.
    std::atomic<int> ran{0};
    const Executor e = pooled ? *pool : Executor::single_thread();
    auto r = e.map(
        [&](int x) -> Result<int> {
          ++ran;
          if (x == 1 || x == 3) return std::unexpected(TeralithError::internal_error("item " + std::to_string(x)));
          return x;
        },
        std::vector<int>{0, 1, 2, 3, 4});
    ASSERT_FALSE(r);
    if (pooled) {
      // The pool runs all five items even though two fail. Which of the two errors is reported
      // depends on timing, so either is accepted.
      EXPECT_EQ(ran.load(), 5);
      EXPECT_TRUE(r.error().text() == "item 1" || r.error().text() == "item 3");
    } else {
      // Item 0 succeeds, item 1 fails and items 2 to 4 are not started.
      EXPECT_EQ(ran.load(), 2);
      EXPECT_EQ(r.error().text(), "item 1");
    }
  }
  // A task that ends without a result.
  auto lost = pool->map([](int x) -> Result<int> {
    // An exception in a pool task does not reach the caller of map(); it becomes an ordinary error
    // result with a general text.
    if (x == 1) throw std::runtime_error("lost");
    return x;
  }, std::vector<int>{0, 1});
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().text(), "One of the mapped execution failed.");
}

TEST(Executor, PoolThreadsCarryThePrefixAndTheirNumber) {
  auto pool = Executor::multi_thread(2, "teralith-warm-");
  ASSERT_TRUE(pool);
  std::mutex m;
  std::set<std::string> names;
  auto r = pool->map([&](int) -> Result<int> {
    // Linux limits a thread name to 16 bytes with its terminating zero; "teralith-warm-0" has 15
    // characters and just fits.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Keeps the thread busy without holding the lock, so the other one gets some of the eight
    // items and its name is recorded too.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard lock(m);
    names.insert(name);
    return 0;
  }, std::vector<int>(8, 0));
  ASSERT_TRUE(r);
  EXPECT_EQ(names, (std::set<std::string>{"teralith-warm-0", "teralith-warm-1"}));
}

// Records the generation of each warm call and the number of live generations at each garbage
// collection. A test can make warming fail by setting fail; the lock covers calls from other
// threads.
class CountingWarmer final : public Warmer {
 public:
  Result<void> warm(const Searcher& searcher) override {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so a failing call leaves its generation in the list as
    // well.
    warmed.push_back(searcher.generation().generation_id);
    if (fail) return std::unexpected(TeralithError::internal_error("warming failed"));
    return {};
  }
  void garbage_collect(const std::vector<TrackedObject<SearcherGeneration>>& live) override {
    std::lock_guard lock(mutex_);
    collected.push_back(live.size());
  }
  std::mutex mutex_;
  std::vector<uint64_t> warmed;
  std::vector<size_t> collected;
  bool fail = false;
};

TEST(Warming, WarmersPrepareSearchersAndForgetDeadGenerations) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  // Without warmers nothing is recorded and no collector starts.
  auto plain = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(plain && plain->reload());
  EXPECT_TRUE(plain->warming_state().warmed_generation_ids().empty());
  EXPECT_FALSE(plain->warming_state().collector_started());

  auto warmer = std::make_shared<CountingWarmer>();
  auto reader = index.reader_builder().reload_policy(ReloadPolicy::Manual).warmers({warmer}).try_into();
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->reload());  // generation 0 dies
  // Creating the reader already warmed generation 0; the reload warmed generation 1.
  EXPECT_EQ(warmer->warmed, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(reader->warming_state().warmed_generation_ids(), (std::set<uint64_t>{0, 1}));
  reader->warming_state().collect();
  // Called once, with the only generation still alive; the state then forgets generation 0.
  EXPECT_EQ(warmer->collected, (std::vector<size_t>{1}));
  EXPECT_EQ(reader->warming_state().warmed_generation_ids(), (std::set<uint64_t>{1}));
  reader->warming_state().collect();  // nothing died since
  // A collection that finds no newly dead generation does not call the warmers, so the count stays
  // at 1.
  EXPECT_EQ(warmer->collected.size(), 1u);

  // A failing warmer fails the reload; the current searcher stays.
  warmer->fail = true;
  EXPECT_FALSE(reader->reload());
  // Warming comes before the switch, so a searcher that could not be warmed is never handed out.
  EXPECT_EQ(reader->searcher().generation().generation_id, 1u);
  warmer->fail = false;
  // A warmer its owner dropped is no longer called.
  warmer.reset();
  ASSERT_TRUE(reader->reload());
}

// Records the names of the threads it is warmed on, to show whether the caller or a pool did the
// work.
class NamingWarmer final : public Warmer {
 public:
  Result<void> warm(const Searcher&) override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Occupies the thread for a while, so several warmers are likely to spread over the pool.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(mutex);
    names.insert(name);
    return {};
  }
  void garbage_collect(const std::vector<TrackedObject<SearcherGeneration>>&) override {}
  std::mutex mutex;
  std::set<std::string> names;
};

// One warmer runs on the thread creating the searcher, whatever the thread count; several
// run on a pool no larger than the count.
TEST(Warming, SeveralWarmersRunOnANamedPool) {
  TempDir dir;
  const Index index = testing::create_index(dir.path());
  auto one = std::make_shared<NamingWarmer>();
  // Four threads are allowed, but a single warmer must not use the pool: the recorded name is that
  // of the test's own thread.
  ASSERT_TRUE(index.reader_builder().reload_policy(ReloadPolicy::Manual).warmers({one}).num_warming_threads(4).try_into());
  char own[16] = {};
  pthread_getname_np(pthread_self(), own, sizeof own);
  EXPECT_EQ(one->names, (std::set<std::string>{own}));

  // The vector owns the warmers and keeps them alive while the reader uses them.
  std::vector<std::shared_ptr<NamingWarmer>> three = {std::make_shared<NamingWarmer>(), std::make_shared<NamingWarmer>(),
                                                      std::make_shared<NamingWarmer>()};
  auto reader = index.reader_builder()
                    .reload_policy(ReloadPolicy::Manual)
                    .warmers({three[0], three[1], three[2]})
                    .num_warming_threads(2)
                    .try_into();
  ASSERT_TRUE(reader);
  std::set<std::string> names;
  for (const auto& w : three) names.insert(w->names.begin(), w->names.end());
  // Three warmers share two threads, and either thread may have done all the work, so only names
  // from outside the pool count as wrong.
  for (const auto& n : names) EXPECT_TRUE(n == "teralith-warm-0" || n == "teralith-warm-1") << n;
}

}  // namespace
}  // namespace teralith
