/*
 * Drives the writer wrappers against a scripted sink and a plain vector, checking retries, byte
 * counts and how flush and terminate reach the inner writer. ScriptedWriter makes a sink misbehave
 * on demand, with short writes, one interruption or a refusal to take more. The wrappers own their
 * inner writer, so what it received is kept in a Log held by the test, which must be declared
 * before them in order to outlive them.
 */
#include <gtest/gtest.h>

#include "teralith_common/counting_writer.hpp"
#include "teralith_common/write.hpp"

namespace teralith::common {
namespace {

using Bytes = std::vector<uint8_t>;

// A writer that takes at most `chunk` bytes a call, can be told to be interrupted once or
// to accept nothing, and records what happened to it.
class ScriptedWriter final : public TerminatingWrite {
 public:
  struct Log {
    Bytes bytes;
    int flushes = 0;
    int terminations = 0;
  };
  ScriptedWriter(Log& log, size_t chunk) : log_(&log), chunk_(chunk) {}
  bool interrupt_next = false;
  size_t accept_limit = SIZE_MAX;  // total bytes accepted before returning 0

  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    // Clearing the flag before returning lets the retry succeed; otherwise write_all would meet
    // the same interruption on every attempt.
    if (interrupt_next) {
      interrupt_next = false;
      return std::unexpected(IoError(IoErrorKind::Interrupted, "interrupted"));
    }
    // The subtraction is unsigned, so accept_limit must not be set below the number of bytes
    // already logged.
    size_t n = std::min({bytes.size(), chunk_, accept_limit - log_->bytes.size()});
    log_->bytes.insert(log_->bytes.end(), bytes.begin(), bytes.begin() + n);
    return n;
  }
  IoResult<void> flush() override {
    ++log_->flushes;
    return {};
  }
  IoResult<void> terminate_ref() override {
    ++log_->terminations;
    return {};
  }

 private:
  Log* log_;
  size_t chunk_;
};

// A span does not keep its bytes alive: a temporary Bytes passed here lasts until the end of the
// full expression, long enough for the enclosing write_all call.
std::span<const uint8_t> span_of(const Bytes& b) { return b; }

TEST(WriteAll, RetriesShortAndInterruptedWrites) {
  ScriptedWriter::Log log;
  ScriptedWriter w(log, 3);
  w.interrupt_next = true;
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(w.write_all(span_of(data)));
  EXPECT_EQ(log.bytes, data);
}

TEST(WriteAll, WriterTakingNothingFailsWithWriteZero) {
  ScriptedWriter::Log log;
  ScriptedWriter w(log, 3);
  // With chunks of 3 and a limit of 4, the writes take 3, then 1, then 0, and that zero ends
  // write_all with WriteZero.
  w.accept_limit = 4;
  auto r = w.write_all(span_of(Bytes(10, 9)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::WriteZero);
  EXPECT_EQ(r.error().message(), "failed to write whole buffer");
}

TEST(CountingWriter, CountsWhatTheInnerWriterAccepted) {
  ScriptedWriter::Log log;
  auto inner = std::make_unique<ScriptedWriter>(log, 3);
  auto* raw = inner.get();
  raw->accept_limit = 5;
  CountingWriter counting(std::move(inner));
  ASSERT_TRUE(counting.write_all(span_of(Bytes{1, 2})));
  EXPECT_EQ(counting.written_bytes(), 2u);
  // A failed write_all still counts the part that went through.
  EXPECT_FALSE(counting.write_all(span_of(Bytes(10, 0))));
  // 2 bytes from the first call plus 3 from the second, after which the sink takes nothing.
  EXPECT_EQ(counting.written_bytes(), 5u);
  ASSERT_TRUE(counting.flush());
  EXPECT_EQ(log.flushes, 1);
  ASSERT_TRUE(counting.terminate_ref());
  EXPECT_EQ(log.terminations, 1);
}

TEST(CountingWriter, NestedCountersBothCount) {
  Bytes out;
  auto inner = std::make_unique<CountingWriter>(std::make_unique<VecWriter>(out));
  auto* inner_raw = inner.get();
  CountingWriter outer(std::move(inner));
  ASSERT_TRUE(outer.write_all(std::string_view("abcd")));
  EXPECT_EQ(outer.written_bytes(), 4u);
  EXPECT_EQ(inner_raw->written_bytes(), 4u);
  EXPECT_EQ(out.size(), 4u);
}

TEST(BufWriter, TerminateWritesOutFlushesAndTerminatesInner) {
  ScriptedWriter::Log log;
  auto buf = std::make_unique<BufWriter>(std::make_unique<ScriptedWriter>(log, 1000), 16);
  ASSERT_TRUE(buf->write_all(std::string_view("hello")));
  EXPECT_TRUE(log.bytes.empty());  // still buffered
  ASSERT_TRUE(buf->write_all(span_of(Bytes(40, 'x'))));  // larger than the buffer: passes through
  ASSERT_TRUE(terminate(std::move(buf)));
  EXPECT_EQ(log.bytes.size(), 45u);
  EXPECT_EQ(std::string(log.bytes.begin(), log.bytes.begin() + 5), "hello");
  EXPECT_EQ(log.flushes, 1);
  EXPECT_EQ(log.terminations, 1);
}

TEST(BufWriter, DroppedWithoutTerminateWritesOutButDoesNotTerminate) {
  ScriptedWriter::Log log;
  {
    BufWriter buf(std::make_unique<ScriptedWriter>(log, 1000));
    ASSERT_TRUE(buf.write_all(std::string_view("abc")));
  }
  // The inner block has ended, so the destructor has already passed the buffered bytes on.
  EXPECT_EQ(log.bytes, (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(log.terminations, 0);
}

}  // namespace
}  // namespace teralith::common
