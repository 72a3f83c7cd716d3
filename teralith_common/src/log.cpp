#include "teralith_common/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace teralith::common {
namespace {

constexpr std::string_view kLevelNames[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
constexpr std::string_view kLevelWords[] = {"error", "warn", "info", "debug", "trace"};

uint8_t level_from_environment() {
  LogLevel level = LogLevel::warn;
  if (const char* named = std::getenv("TERALITH_LOG")) level = parse_log_level(named).value_or(level);
  return static_cast<uint8_t>(level);
}

struct SinkSlot {
  std::mutex mutex;
  LogSink sink = stderr_log_sink;
};

// Never destroyed: detached threads (the meta-file watcher, the warming collector) may
// still write a record while the process exits.
SinkSlot& sink_slot() {
  static auto* slot = new SinkSlot;
  return *slot;
}

}  // namespace

namespace detail {

std::atomic<uint8_t> max_level{level_from_environment()};

void write_log(LogLevel level, std::string_view target, std::string_view text) {
  SinkSlot& slot = sink_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.sink) slot.sink(level, target, text);
}

}  // namespace detail

std::string_view log_level_name(LogLevel level) { return kLevelNames[static_cast<size_t>(level)]; }

std::optional<LogLevel> parse_log_level(std::string_view name) {
  for (size_t i = 0; i < std::size(kLevelWords); ++i) {
    if (kLevelWords[i] == name) return static_cast<LogLevel>(i);
  }
  return std::nullopt;
}

LogSink set_log_sink(LogSink sink) {
  SinkSlot& slot = sink_slot();
  std::lock_guard lock(slot.mutex);
  std::swap(slot.sink, sink);
  return sink;
}

void stderr_log_sink(LogLevel level, std::string_view target, std::string_view text) {
  std::string line = "[teralith] ";
  line.append(log_level_name(level)).append(" ").append(target).append(": ").append(text).append("\n");
  // One write per line, so that lines of other writers to the stream do not cut into it.
  std::fwrite(line.data(), 1, line.size(), stderr);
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
