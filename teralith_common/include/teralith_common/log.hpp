// The engine's log records: a level, a target naming the module that writes the record
// ("teralith::indexer::merger"), and a text.
//
//   common::log_info(kTarget, "Preparing commit");
//   common::log_warn(kTarget, [&] { return "Merge of " + ids + " was cancelled: " + why; });
//
// A record above the most detailed level in force costs one relaxed atomic load: the text
// of a record given as a function is built only when the record will be written, so a
// record may sit on a hot path as long as its text comes from a function.
//
// Records go to one sink for the whole process, which the embedding program may replace.
// The default sink writes one line per record on standard error:
//   [teralith] WARN teralith::indexer::merger: Merge of … was cancelled: …
// The default level is warn: an info record per commit would be noise in a desktop
// program's output. TERALITH_LOG=error|warn|info|debug|trace in the environment, read once
// when the program starts, sets another level; set_max_log_level sets it at run time.
//
// Thread safety: every function may be called from any thread. Records are handed to the
// sink one at a time, so a sink needs no lock of its own, and must not write records itself.

#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace teralith::common {

// From the fewest records to the most.
enum class LogLevel : uint8_t { error, warn, info, debug, trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_name(LogLevel level);
// The level named in lower case ("debug"); nullopt for any other text.
std::optional<LogLevel> parse_log_level(std::string_view name);

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view text)>;

// Replaces the sink of every later record and returns the one it replaces. An empty sink
// drops every record.
LogSink set_log_sink(LogSink sink);
// The default sink: one line on standard error.
void stderr_log_sink(LogLevel level, std::string_view target, std::string_view text);

void set_max_log_level(LogLevel level);
LogLevel max_log_level();

namespace detail {
extern std::atomic<uint8_t> max_level;
void write_log(LogLevel level, std::string_view target, std::string_view text);
}  // namespace detail

inline bool log_enabled(LogLevel level) {
  return static_cast<uint8_t>(level) <= detail::max_level.load(std::memory_order_relaxed);
}

inline void log_record(LogLevel level, std::string_view target, std::string_view text) {
  if (log_enabled(level)) detail::write_log(level, target, text);
}
// `make_text` returns the text (a std::string); it is called only when the record is enabled.
template <class F>
  requires std::invocable<F&>
void log_record(LogLevel level, std::string_view target, F&& make_text) {
  if (log_enabled(level)) detail::write_log(level, target, make_text());
}

template <class Text>
void log_error(std::string_view target, Text&& text) {
  log_record(LogLevel::error, target, std::forward<Text>(text));
}
template <class Text>
void log_warn(std::string_view target, Text&& text) {
  log_record(LogLevel::warn, target, std::forward<Text>(text));
}
template <class Text>
void log_info(std::string_view target, Text&& text) {
  log_record(LogLevel::info, target, std::forward<Text>(text));
}
template <class Text>
void log_debug(std::string_view target, Text&& text) {
  log_record(LogLevel::debug, target, std::forward<Text>(text));
}

// Times one step of a longer task: when it goes out of scope it writes a debug record
// "<step> took <milliseconds> ms". The clock is read only when debug records are enabled at
// the start of the step. `target` and `step` must outlive the timer (literals, usually).
class StepTimer {
 public:
  StepTimer(std::string_view target, std::string_view step);
  ~StepTimer();
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  std::string_view target_;
  std::string_view step_;
  std::optional<std::chrono::steady_clock::time_point> start_;
};

}  // namespace teralith::common
