// The scheduler that runs calls off the window's thread: quick calls pass slow reads, writes
// keep their order against everything, and a write's reply reaches the page before the
// events sent while it ran.
#include "commands/call_scheduler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <algorithm>

#include "commands/dispatch.hpp"
#include "support/test_env.hpp"

namespace fw::commands {
namespace {

using namespace std::chrono_literals;

// One ordered record of what reached the page: replies and events alike.
class PageLog {
 public:
  // Replies and events come from different threads, so the lock is what turns them into a single
  // order that tests can compare.
  void add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  // Searches the whole record for an exact line, so one that arrived before the call counts too.
  // Gives false once the timeout has passed without it.
  bool wait_for(const std::string& line, std::chrono::milliseconds timeout = 5000ms) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return std::ranges::find(lines_, line) != lines_.end(); });
  }
  // Returns a copy, so the caller can compare it while other threads go on adding lines.
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

class LoggedReply final : public Reply {
 public:
  // Keeps a reference to the log, which must therefore outlive every reply; the name tells whose
  // answer a line is.
  LoggedReply(PageLog& log, std::string who) : log_(log), who_(std::move(who)) {}
  void resolve(const strict_json::Value& v) override { log_.add("reply " + who_ + " " + strict_json::write_compact(v)); }
  void reject(const std::string& m) override { log_.add("reject " + who_ + " " + m); }

 private:
  PageLog& log_;
  std::string who_;
};

// Records only the event's name and drops its payload, since these tests look at order and not at
// content.
class LoggedApp final : public AppHandle {
 public:
  explicit LoggedApp(PageLog& log) : log_(log) {}
  Result<void> emit(std::string_view event, const strict_json::Value&) override {
    log_.add("event " + std::string(event));
    return {};
  }

 private:
  PageLog& log_;
};

// Calls named "read…" are shared, "write…" exclusive; the body of each is set by the test.
struct Fixture {
  // The log and the body are declared before the scheduler, whose handler uses both: members are
  // destroyed in reverse order, so they still exist while the scheduler is being destroyed. A test
  // must set the body before its first send.
  PageLog log;
  std::function<void(Call&)> body;
  CallScheduler scheduler{3,
                          [this](Call& c) {
                            log.add("start " + c.command);
                            body(c);
                            return true;
                          },
                          [](std::string_view name) -> std::optional<Access> {
                            if (name.starts_with("read")) return Access::Shared;
                            if (name.starts_with("write")) return Access::Exclusive;
                            return std::nullopt;
                          }};

  // The call holds its app handle and reply through shared pointers, so they can live on after
  // this function returns. The result is false when the scheduler does not take the call.
  bool send(const std::string& command) {
    Call call{command, strict_json::Value::object(), std::make_shared<LoggedApp>(log),
              std::make_shared<LoggedReply>(log, command)};
    return scheduler.submit(call);
  }
  // A line that is absent gives the number of lines, which is larger than any real index. Wait for
  // the last expected line before comparing two positions, or a missing line on the larger side
  // would look like correct order.
  size_t index(const std::string& line) {
    const auto lines = log.lines();
    return static_cast<size_t>(std::ranges::find(lines, line) - lines.begin());
  }
};

TEST(CallScheduler, QuickCallIsAnsweredWhileASlowReadRuns) {
  Fixture f;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The slow read stays parked until the test releases it, so the quick reply can only arrive by
  // passing it.
  f.body = [&](Call& c) {
    if (c.command == "read_slow") released.wait();
    c.reply->resolve(strict_json::Value(c.command));
  };
  ASSERT_TRUE(f.send("read_slow"));
  ASSERT_TRUE(f.send("read_quick"));
  // An EXPECT and not an ASSERT: on failure the test must still go on to the release, or the slow
  // read would never finish.
  EXPECT_TRUE(f.log.wait_for("reply read_quick \"read_quick\"")) << "held up behind the slow read";
  release.set_value();
  EXPECT_TRUE(f.log.wait_for("reply read_slow \"read_slow\"")) << "each reply reaches its own caller";
}

TEST(CallScheduler, WriteWaitsForEarlierCallsAndLaterCallsWaitForIt) {
  Fixture f;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  f.body = [&](Call& c) {
    if (c.command == "read_first") released.wait();
    c.reply->resolve(strict_json::Value::null());
  };
  ASSERT_TRUE(f.send("read_first"));
  ASSERT_TRUE(f.send("write_page"));
  ASSERT_TRUE(f.send("read_after"));
  // The record is compared only once the first read is known to be running; before that it could
  // still be empty.
  ASSERT_TRUE(f.log.wait_for("start read_first"));
  // Gives a call that wrongly passes the write time to show up in the record. With correct order,
  // only the start of the first read is there after the pause.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(f.log.lines(), std::vector<std::string>{"start read_first"}) << "nothing may pass a waiting write";
  release.set_value();
  // This is the last of the six lines, so once it is there the positions compared below are those
  // of lines already recorded.
  ASSERT_TRUE(f.log.wait_for("reply read_after null"));
  EXPECT_LT(f.index("reply read_first null"), f.index("start write_page"));
  EXPECT_LT(f.index("reply write_page null"), f.index("start read_after"));
}

TEST(CallScheduler, EventsSentDuringAWriteFollowItsReply) {
  Fixture f;
  f.body = [&](Call& c) {
    // A watcher thread reports the page the write has just put on disk.
    std::thread([app = c.app] { (void)app->emit("file-changed", strict_json::Value::null()); }).join();
    // The emitting thread has been joined by now, so the event was sent before the reply. Passed
    // straight through, it would be logged between the start and the reply; the expected record
    // has it after the reply, which shows it was held back.
    c.reply->resolve(strict_json::Value::null());
  };
  ASSERT_TRUE(f.send("write_page"));
  // The event comes last, so waiting for it makes the record complete before the exact comparison.
  ASSERT_TRUE(f.log.wait_for("event file-changed"));
  EXPECT_EQ(f.log.lines(),
            (std::vector<std::string>{"start write_page", "reply write_page null", "event file-changed"}));
}

TEST(CallScheduler, EventsOutsideWritesAreNotHeld) {
  Fixture f;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  f.body = [&](Call& c) {
    (void)c.app->emit("llm-token", strict_json::Value::null());
    // The reply cannot be given before the release, so the event seen before that point did not
    // wait for it.
    released.wait();
    c.reply->resolve(strict_json::Value::null());
  };
  ASSERT_TRUE(f.send("read_stream"));
  EXPECT_TRUE(f.log.wait_for("event llm-token")) << "an event of a read arrives while the read runs";
  release.set_value();
  EXPECT_TRUE(f.log.wait_for("reply read_stream null"));
}

// The fixture gives this name no access class; submit must then return false without running the
// body.
TEST(CallScheduler, NamesThatAreNotOursAreLeftToTheCaller) {
  Fixture f;
  f.body = [](Call&) { ADD_FAILURE() << "not ours, must not run"; };
  EXPECT_FALSE(f.send("plugin:dialog|open"));
}

TEST(CallScheduler, ProgramCommandsAreClassified) {
  struct Case {
    std::string_view name;
    std::optional<Access> access;
  };
  // Names are matched with their case, so "Read_Page" has no class although "read_page" is shared.
  for (const Case& c : {Case{"read_page", Access::Shared}, Case{"search_pages", Access::Shared},
                        Case{"list_pages", Access::Shared}, Case{"write_page", Access::Exclusive},
                        Case{"rename_page", Access::Exclusive}, Case{"watch_wiki_dir", Access::Exclusive},
                        Case{"update_settings", Access::Exclusive}, Case{"Read_Page", std::nullopt},
                        Case{"plugin:sql|execute", std::nullopt}}) {
    EXPECT_EQ(command_access(c.name), c.access) << c.name;
  }
  // Ties the two lists together: a command added to the names without an access class fails here.
  for (std::string_view name : command_names()) EXPECT_TRUE(command_access(name).has_value()) << name;
}

TEST(CallScheduler, ProgramHandlerAnswersFromItsWorkers) {
  std::shared_ptr<testing::RecordingReply> reply;
  Call call = testing::make_call("get_platform", "{}", &reply);
  ASSERT_TRUE(invoke_off_main(call));
  ASSERT_TRUE(reply->wait());
  EXPECT_EQ(strict_json::write_compact(reply->value()), "\"linux\"");
  // A mere prefix of a known name is turned down by the return value, so no reply is asked for.
  Call unknown = testing::make_call("get_plat", "{}", nullptr);
  EXPECT_FALSE(invoke_off_main(unknown));
}

}  // namespace
}  // namespace fw::commands
