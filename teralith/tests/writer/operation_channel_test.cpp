// The operation channel between the writer and its workers: every batch reaches exactly one
// receiver, in each sender's order, senders blocked on a full queue all get through (the
// receivers take every batch and no more, so a sender left asleep hangs the test), and a
// sender blocked when the last receiver goes fails instead of waiting for ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "indexer/operation_channel.hpp"

namespace teralith {
namespace {

AddBatch stamped(Opstamp opstamp) { return AddBatch(AddOperation{opstamp, {}}); }

// Each sender's stamps: sender s sends s * kPerSender + 0, 1, 2, ...
constexpr Opstamp kPerSender = 1'000'000;

TEST(OperationChannel, ManySendersAndReceiversThroughSmallAndLargeQueues) {
  struct Case {
    size_t capacity;
    int senders;
    int receivers;
  };
  for (const Case c : {Case{1, 3, 1}, Case{2, 4, 2}, Case{7, 3, 3}, Case{64, 2, 1}, Case{1000, 4, 2}}) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << ", " << c.senders << " senders, "
                                    << c.receivers << " receivers");
    const int per_sender = static_cast<int>(c.capacity) * 5 + 3;
    auto [sender, receiver] = OperationChannel::create(c.capacity);

    std::mutex mutex;
    std::map<int, std::vector<Opstamp>> received_from;  // by sender, in the order received
    std::vector<std::thread> receivers;
    for (int r = 0; r < c.receivers; ++r) {
      receivers.emplace_back([&, rx = receiver]() mutable {
        while (auto batch = rx.recv()) {
          const Opstamp stamp = (*batch)[0].opstamp;
          std::lock_guard lock(mutex);
          received_from[static_cast<int>(stamp / kPerSender)].push_back(stamp);
        }
      });
    }
    { auto unused = std::move(receiver); }

    std::vector<std::thread> senders;
    for (int s = 0; s < c.senders; ++s) {
      senders.emplace_back([&, s, tx = sender]() mutable {
        for (int i = 0; i < per_sender; ++i) EXPECT_TRUE(tx.send(stamped(s * kPerSender + i)));
      });
    }
    { auto unused = std::move(sender); }
    for (auto& t : senders) t.join();
    for (auto& t : receivers) t.join();

    ASSERT_EQ(received_from.size(), static_cast<size_t>(c.senders));
    for (const auto& [s, stamps] : received_from) {
      ASSERT_EQ(stamps.size(), static_cast<size_t>(per_sender)) << "sender " << s;
      // With one receiver the order is the sender's; with several, each batch still comes once.
      std::vector<Opstamp> sorted = stamps;
      std::sort(sorted.begin(), sorted.end());
      for (int i = 0; i < per_sender; ++i) {
        ASSERT_EQ(sorted[i], s * kPerSender + i);
      }
      if (c.receivers == 1) {
        EXPECT_EQ(stamps, sorted) << "sender " << s;
      }
    }
  }
}

TEST(OperationChannel, ASenderWaitingOnAFullQueueFailsWhenTheLastReceiverGoes) {
  auto [sender, receiver] = OperationChannel::create(2);
  ASSERT_TRUE(sender.send(stamped(0)));
  ASSERT_TRUE(sender.send(stamped(1)));
  std::thread blocked([tx = std::move(sender)]() mutable { EXPECT_FALSE(tx.send(stamped(2))); });
  { auto gone = std::move(receiver); }
  blocked.join();
}

}  // namespace
}  // namespace teralith
