#include "commands/call_scheduler.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>

#include "commands/dispatch.hpp"

namespace fw::commands {

namespace {

// A call's handle as its body sees it: events go through the scheduler's gate.
class GatedAppHandle final : public AppHandle {
 public:
  GatedAppHandle(std::shared_ptr<AppHandle> inner, std::shared_ptr<EventGate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}

  Result<void> emit(std::string_view event, const strict_json::Value& payload) override {
    return gate_->emit(inner_, event, payload);
  }

 private:
  std::shared_ptr<AppHandle> inner_;
  std::shared_ptr<EventGate> gate_;
};

// The commands that only read the wiki, the settings or the index; every other command of
// ours is exclusive, so one added later is ordered until it is listed here.
constexpr std::array<std::string_view, 16> kSharedCommands = {
    "read_page",       "path_exists",      "list_pages",        "list_all_pages",
    "get_page_meta",   "list_files_recursive", "wiki_stats",    "read_binary_base64",
    "search_pages",    "get_settings",     "get_cloud_config",  "get_platform",
    "mobile_default_wiki_dir", "llm_query", "llm_lint",         "llm_test_provider"};

size_t pool_size() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores, 2, 4);
}

}  // namespace

Result<void> EventGate::emit(const std::shared_ptr<AppHandle>& target, std::string_view event,
                             const strict_json::Value& payload) {
  std::lock_guard lock(mu_);
  if (closed_) {
    held_.push_back({target, std::string(event), payload});
    return {};
  }
  return target->emit(event, payload);  // under the lock, so nothing overtakes held events
}

void EventGate::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

void EventGate::open() {
  std::lock_guard lock(mu_);
  closed_ = false;
  for (const Held& h : held_) (void)h.target->emit(h.event, h.payload);  // as the body's own emit would
  held_.clear();
}

CallScheduler::CallScheduler(size_t workers, Handler handler, Classifier classify)
    : handler_(std::move(handler)), classify_(std::move(classify)) {
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

CallScheduler::~CallScheduler() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool CallScheduler::submit(Call& call) {
  const std::optional<Access> access = classify_(call.command);
  if (!access) return false;
  call.app = std::make_shared<GatedAppHandle>(std::move(call.app), gate_);
  {
    std::lock_guard lock(mu_);
    queue_.push_back(Job{std::move(call), *access});
  }
  cv_.notify_all();
  return true;
}

bool CallScheduler::can_start(const Job& job) const {
  if (exclusive_running_) return false;
  return job.access == Access::Shared || shared_running_ == 0;
}

void CallScheduler::work() {
  pthread_setname_np(pthread_self(), "ferrowood-cmd");
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return (stopping_ && queue_.empty()) || (!queue_.empty() && can_start(queue_.front())); });
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    const bool exclusive = job.access == Access::Exclusive;
    if (exclusive) {
      exclusive_running_ = true;
      gate_->close();
    } else {
      ++shared_running_;
    }
    lock.unlock();
    // The first shared call behind this one may start beside it.
    if (!exclusive) cv_.notify_all();
    if (!handler_(job.call)) job.call.reply->reject("Command " + job.call.command + " not found");
    lock.lock();
    if (exclusive) {
      exclusive_running_ = false;
      gate_->open();  // the reply is on its way, so events held meanwhile follow it
    } else {
      --shared_running_;
    }
    cv_.notify_all();
  }
}

std::optional<Access> command_access(std::string_view command) {
  const auto names = command_names();
  if (std::find(names.begin(), names.end(), command) == names.end()) return std::nullopt;
  const bool shared = std::find(kSharedCommands.begin(), kSharedCommands.end(), command) != kSharedCommands.end();
  return shared ? Access::Shared : Access::Exclusive;
}

bool invoke_off_main(Call& call) {
  static auto* scheduler = new CallScheduler(pool_size(), invoke_handler, command_access);  // lives with the process
  return scheduler->submit(call);
}

}  // namespace fw::commands
