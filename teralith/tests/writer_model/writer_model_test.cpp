// The index writer against a simple model: threads add documents and delete words at
// once, while merges run in the background; between rounds the writer commits or deletes
// everything. After every commit a fresh reader finds exactly the model's documents. The
// model replays each round's operations in opstamp order, which is what deletes follow.
//
// In rounds 3 and 7 one thread starts with a document whose stored text alone uses up
// a worker's memory budget, so the worker that takes it flushes its segment, applies the
// deletes queued so far and hands the segment over mid-round. That thread goes on adding
// and deleting until the segment updater has received the segment, and deletes the large
// document last (reading it back after each commit would only cost time).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <variant>

#include "indexer/segment_updater.hpp"
#include "indexer/segment_writer.hpp"
#include "support/writer_fixture.hpp"
#include "teralith/indexer/index_writer.hpp"
#include "test_support/temp_dir.hpp"

namespace teralith {
namespace {

struct Added {
  std::string body;
};
struct Deleted {
  std::string word;
};
using Operation = std::variant<Added, Deleted>;

class Model {
 public:
  void replay(const std::map<Opstamp, Operation>& operations) {
    for (const auto& [opstamp, op] : operations) {
      if (const auto* add = std::get_if<Added>(&op)) {
        bodies_.push_back(add->body);
      } else {
        const std::string suffix = " " + std::get<Deleted>(op).word;
        std::erase_if(bodies_, [&](const std::string& b) { return b.ends_with(suffix); });
      }
    }
  }
  void clear() { bodies_.clear(); }
  std::vector<std::string> documents() const {
    std::vector<std::string> out = bodies_;
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::vector<std::string> bodies_;
};

constexpr uint64_t kWorkerBudget = 15'000'000;

// Stored only: a copy and a compression, no indexing.
CompactDoc large_doc(const std::string& body) {
  static const std::string filler(kWorkerBudget, 'f');
  CompactDoc doc = testing::body_doc(body);
  EXPECT_TRUE(doc.add_text(Field(1), filler));
  return doc;
}

// Merges by pairs, and counts how often it was asked: the updater asks after every segment
// a worker hands over (and after commits and merges, which the rounds keep apart).
class CountingPolicy final : public MergePolicy {
 public:
  CountingPolicy() { pairs_.min_num_segments = 2; }
  std::string debug() const override { return "CountingPolicy"; }
  std::vector<MergeCandidate> compute_merge_candidates(std::span<const SegmentMeta> segments) const override {
    {
      std::lock_guard lock(mutex_);
      ++calls_;
    }
    asked_.notify_all();
    return pairs_.compute_merge_candidates(segments);
  }
  size_t calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // True once asked more than `calls` times; otherwise waits at most a millisecond.
  bool asked_since(size_t calls) const {
    std::unique_lock lock(mutex_);
    return asked_.wait_for(lock, std::chrono::milliseconds(1), [&] { return calls_ > calls; });
  }

 private:
  LogMergePolicy pairs_;
  mutable std::mutex mutex_;
  mutable std::condition_variable asked_;
  mutable size_t calls_ = 0;
};

// One round: each thread adds documents and deletes words; the operations by opstamp.
// With `flush`, the policy must not be asked by anything but this round's hand-overs.
std::map<Opstamp, Operation> concurrent_round(IndexWriter& writer, const CountingPolicy& policy, int round,
                                              unsigned seed, bool flush) {
  std::mutex mutex;
  std::map<Opstamp, Operation> operations;
  const size_t calls_before = policy.calls();
  bool handed_over = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(seed + static_cast<unsigned>(t));
      const bool flusher = flush && t == round % 4;
      const auto add = [&](const std::string& body, bool large) {
        auto opstamp = writer.add_document(large ? large_doc(body) : testing::body_doc(body));
        ASSERT_TRUE(opstamp);
        std::lock_guard lock(mutex);
        operations.emplace(*opstamp, Added{body});
      };
      const auto remove = [&](const std::string& word) {
        const Opstamp opstamp = writer.delete_term(testing::body_term(word));
        std::lock_guard lock(mutex);
        operations.emplace(opstamp, Deleted{word});
      };
      const auto name = [&](int i) {
        return "r" + std::to_string(round) + "t" + std::to_string(t) + "i" + std::to_string(i);
      };
      if (flusher) add(name(-1) + " large", true);
      for (int i = 0; i < 30 || (flusher && !handed_over); ++i) {
        const std::string word = "w" + std::to_string(rng() % 12);
        if (rng() % 8 == 0) {
          remove(word);
        } else {
          add(name(i) + " " + word, false);
        }
        if (flusher && i >= 29) {
          handed_over = policy.asked_since(calls_before);
          if (i > 30'000) break;  // reported below
        }
      }
      if (flusher) {
        EXPECT_TRUE(handed_over) << "the large document's segment was not handed over during the round";
        remove("large");
      }
    });
  }
  for (auto& th : threads) th.join();
  return operations;
}

// What the flushing rounds rest on: a worker stops taking documents once its segment
// uses its budget less a 1,000,000-byte margin, and the large document alone does.
TEST(WriterModel, TheLargeDocumentUsesUpAWorkersBudget) {
  fw::testing::TempDir tmp;
  Index index = testing::create_index(tmp.path());
  SegmentWriter writer = SegmentWriter::for_segment(kWorkerBudget, index.new_segment()).value();
  ASSERT_TRUE(writer.add_document(AddOperation{0, large_doc("large")}));
  EXPECT_GE(writer.mem_usage(), kWorkerBudget - 1'000'000);
}

TEST(WriterModel, ConcurrentAddsDeletesCommitsAndMergesMatchTheModel) {
  fw::testing::TempDir tmp;
  Index index = testing::create_index(tmp.path());
  IndexWriter writer = IndexWriter::open(index, 3, kWorkerBudget).value();
  auto policy = std::make_shared<CountingPolicy>();
  writer.segment_updater().set_merge_policy(policy);
  Model model;
  std::mt19937 rng(42);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    const bool flush = round % 4 == 3;
    // Merges still running from earlier rounds would ask the policy too.
    if (flush) writer.wait_merging_threads();
    model.replay(concurrent_round(writer, *policy, round, static_cast<unsigned>(rng()), flush));
    const unsigned action = rng() % 6;
    if (action == 0) {
      ASSERT_TRUE(writer.delete_all_documents());
      model.clear();
    }
    if (action == 1) writer.wait_merging_threads();
    ASSERT_TRUE(writer.commit());
    ASSERT_EQ(testing::committed_bodies(index), model.documents());
  }
  writer.wait_merging_threads();
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(testing::committed_bodies(index), model.documents());
  testing::check_all_segments(index);
  EXPECT_GT(writer.segment_updater().num_merges_done(), 0U);
}

}  // namespace
}  // namespace teralith
