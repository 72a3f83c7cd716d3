// The index writer against a simple model: threads add documents and delete words at
// once, while merges run in the background; between rounds the writer commits or deletes
// everything. After every commit a fresh reader finds exactly the model's documents. The
// model replays each round's operations in opstamp order, which is what deletes follow.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <variant>

#include "indexer/segment_updater.hpp"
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

// One round: each thread adds documents and deletes words; the operations by opstamp.
std::map<Opstamp, Operation> concurrent_round(IndexWriter& writer, int round, unsigned seed) {
  std::mutex mutex;
  std::map<Opstamp, Operation> operations;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(seed + static_cast<unsigned>(t));
      for (int i = 0; i < 30; ++i) {
        const std::string word = "w" + std::to_string(rng() % 12);
        if (rng() % 8 == 0) {
          const Opstamp opstamp = writer.delete_term(testing::body_term(word));
          std::lock_guard lock(mutex);
          operations.emplace(opstamp, Deleted{word});
        } else {
          std::string body = "r" + std::to_string(round) + "t" + std::to_string(t) + "i" + std::to_string(i) + " " + word;
          auto opstamp = writer.add_document(testing::body_doc(body));
          ASSERT_TRUE(opstamp);
          std::lock_guard lock(mutex);
          operations.emplace(*opstamp, Added{std::move(body)});
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  return operations;
}

TEST(WriterModel, ConcurrentAddsDeletesCommitsAndMergesMatchTheModel) {
  fw::testing::TempDir tmp;
  Index index = testing::create_index(tmp.path());
  IndexWriter writer = IndexWriter::open(index, 3, 15'000'000).value();
  auto policy = std::make_shared<LogMergePolicy>();
  policy->min_num_segments = 2;
  writer.segment_updater().set_merge_policy(policy);
  Model model;
  std::mt19937 rng(42);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    model.replay(concurrent_round(writer, round, static_cast<unsigned>(rng())));
    const unsigned action = rng() % 6;
    if (action == 0) {
      ASSERT_TRUE(writer.delete_all_documents());
      model.clear();
    }
    if (action == 1) writer.wait_merging_threads();
    ASSERT_TRUE(writer.commit());
    ASSERT_EQ(testing::committed_bodies(tmp.path()), model.documents());
  }
  writer.wait_merging_threads();
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(testing::committed_bodies(tmp.path()), model.documents());
  testing::check_all_segments(testing::open_body_index(tmp.path()));
  EXPECT_GT(writer.segment_updater().num_merges_done(), 0U);
}

}  // namespace
}  // namespace teralith
