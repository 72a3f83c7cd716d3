/*
 * Hands log records to one process-wide sink. The sink sits behind a mutex, while the maximum
 * level is a separate atomic, so testing the level takes no lock. StepTimer builds on both: it
 * takes the time when constructed and logs the duration when destroyed.
 */
#include "teralith_common/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace teralith::common {
namespace {

// Indexed by the numeric value of LogLevel, so the order here must match the enum.
constexpr std::string_view kLevelNames[] = {"OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

struct SinkSlot {
  std::mutex mutex;
  LogSink sink;
};

// Never destroyed: detached threads (the meta-file watcher, the warming collector) may
// still write a record while the process exits.
SinkSlot& sink_slot() {
  static auto* slot = new SinkSlot;
  return *slot;
}

}  // namespace

namespace detail {

std::atomic<uint8_t> max_level{static_cast<uint8_t>(LogLevel::off)};

void write_log(LogLevel level, std::string_view target, std::string_view text) {
  SinkSlot& slot = sink_slot();
  // The sink runs with the lock held, so records reach it one at a time. It must not log or
  // replace the sink itself, as this mutex is not recursive.
  std::lock_guard lock(slot.mutex);
  if (slot.sink) slot.sink(level, target, text);
}

}  // namespace detail

std::string_view log_level_name(LogLevel level) { return kLevelNames[static_cast<size_t>(level)]; }

LogSink set_log_sink(LogSink sink) {
  SinkSlot& slot = sink_slot();
  std::lock_guard lock(slot.mutex);
  // After the swap the parameter holds the previous sink, which goes back to the caller.
  std::swap(slot.sink, sink);
  return sink;
}

void set_max_log_level(LogLevel level) {
  detail::max_level.store(static_cast<uint8_t>(level), std::memory_order_relaxed);
}
LogLevel max_log_level() { return static_cast<LogLevel>(detail::max_level.load(std::memory_order_relaxed)); }

StepTimer::StepTimer(std::string_view target, std::string_view step) : target_(target), step_(step) {
  if (log_enabled(LogLevel::debug)) start_ = std::chrono::steady_clock::now();
}

StepTimer::~StepTimer() {
  if (!start_) return;
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - *start_;
  char millis[32];
  std::snprintf(millis, sizeof millis, "%.3f", took.count());
  log_debug(target_, [&] { return std::string(step_) + " took " + millis + " ms"; });
}

}  // namespace teralith::common
