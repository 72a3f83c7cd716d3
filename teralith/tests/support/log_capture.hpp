#pragma once

// The engine's log records during one test: installs a sink that keeps them, at the level
// asked for, and puts the process's sink and level back at the end. Records may come from
// any thread (merges, the segment updater, the meta-file watcher).

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "teralith_common/log.hpp"

namespace teralith::testing {

struct LogRecord {
  common::LogLevel level;
  std::string target;
  std::string text;
  friend bool operator==(const LogRecord&, const LogRecord&) = default;
  friend void PrintTo(const LogRecord& r, std::ostream* os) {
    *os << common::log_level_name(r.level) << " " << r.target << ": " << r.text;
  }
};

class LogCapture {
 public:
  explicit LogCapture(common::LogLevel level) : saved_level_(common::max_log_level()) {
    saved_sink_ =
        common::set_log_sink([kept = kept_](common::LogLevel l, std::string_view target, std::string_view text) {
          std::lock_guard lock(kept->mutex);
          kept->records.push_back({l, std::string(target), std::string(text)});
        });
    common::set_max_log_level(level);
  }
  ~LogCapture() {
    common::set_max_log_level(saved_level_);
    common::set_log_sink(std::move(saved_sink_));
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const {
    std::lock_guard lock(kept_->mutex);
    return kept_->records;
  }
  // The records of the targets named, in the order they came.
  std::vector<LogRecord> of(std::initializer_list<std::string_view> targets) const {
    std::vector<LogRecord> out;
    for (const LogRecord& r : records()) {
      for (std::string_view t : targets) {
        if (r.target == t) out.push_back(r);
      }
    }
    return out;
  }
  // The first record that `matches`, waiting up to a few seconds for records of other
  // threads (the meta-file watcher, reload callbacks); none if it never came.
  template <class Pred>
  std::optional<LogRecord> wait_for(Pred matches) const {
    for (int i = 0; i < 300; ++i) {
      for (const LogRecord& r : records()) {
        if (matches(r)) return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  struct Kept {
    std::mutex mutex;
    std::vector<LogRecord> records;
  };
  std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
  common::LogLevel saved_level_;
  common::LogSink saved_sink_;
};

}  // namespace teralith::testing
