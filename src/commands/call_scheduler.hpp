// Runs command calls on a pool of worker threads, off the thread that receives them (the
// window's main thread), so a slow body never holds up the window or a quick call behind it.
//
// Order: a call that changes something (exclusive) starts only after every earlier call has
// ended, and calls after it wait for it to end; calls that only read (shared) run side by
// side. So the page sees every write in the order it sent them, and a read always sees the
// writes sent before it. Events emitted through a call's application handle while an
// exclusive call runs are held until its reply has been sent: the page hears of a page it
// wrote itself only after the write has answered, as when the bodies ran on the main thread.
//
// Thread safety: submit may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/call.hpp"

namespace fw::commands {

enum class Access { Shared, Exclusive };

// Holds events while an exclusive call runs; passes them on otherwise.
class EventGate {
 public:
  Result<void> emit(const std::shared_ptr<AppHandle>& target, std::string_view event,
                    const strict_json::Value& payload);
  void close();
  void open();  // sends the held events, in the order they came

 private:
  struct Held {
    std::shared_ptr<AppHandle> target;
    std::string event;
    strict_json::Value payload;
  };
  std::mutex mu_;
  bool closed_ = false;
  std::vector<Held> held_;
};

class CallScheduler {
 public:
  using Handler = std::function<bool(Call&)>;
  // Which calls are ours and how they touch the wiki; none for a name the handler does not know.
  using Classifier = std::function<std::optional<Access>(std::string_view command)>;

  CallScheduler(size_t workers, Handler handler, Classifier classify);
  ~CallScheduler();  // waits for the queued calls
  CallScheduler(const CallScheduler&) = delete;
  CallScheduler& operator=(const CallScheduler&) = delete;

  // Queues the call and returns true when it is ours; false, leaving it untouched, otherwise.
  bool submit(Call& call);

 private:
  struct Job {
    Call call;
    Access access;
  };
  bool can_start(const Job& job) const;
  void work();

  Handler handler_;
  Classifier classify_;
  std::shared_ptr<EventGate> gate_ = std::make_shared<EventGate>();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  size_t shared_running_ = 0;
  bool exclusive_running_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The program's handler: the dispatcher's commands, run by one scheduler for the process.
bool invoke_off_main(Call& call);

// How each of the program's commands touches the wiki; none for names that are not ours.
std::optional<Access> command_access(std::string_view command);

}  // namespace fw::commands
