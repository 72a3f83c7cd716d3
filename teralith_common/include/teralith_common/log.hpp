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
// Records go to one sink for the whole process, installed by the embedding program along
// with the most detailed level it wants. Until then there is no sink and the level is off:
// the desktop program installs none, so the engine writes nothing to its output.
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

// From the fewest records to the most. `off`, as the most detailed level in force, lets no
// record through; no record is written at it.
enum class LogLevel : uint8_t { off, error, warn, info, debug, trace };

// "OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_name(LogLevel level);

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view text)>;

// Replaces the sink of every later record and returns the one it replaces. An empty sink
// (the state at start) drops every record.
LogSink set_log_sink(LogSink sink);

void set_max_log_level(LogLevel level);
LogLevel max_log_level();

namespace detail {
extern std::atomic<uint8_t> max_level;
void write_log(LogLevel level, std::string_view target, std::string_view text);
}  // namespace detail

inline bool log_enabled(LogLevel level) {
  return level != LogLevel::off && static_cast<uint8_t>(level) <= detail::max_level.load(std::memory_order_relaxed);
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
