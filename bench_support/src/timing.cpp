/*
 * Wraps the steady clock, the thread CPU clock and the process's resource usage, and sorts private
 * copies of the values for order statistics.
 */
#include "bench_support/timing.hpp"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>

namespace fw::bench {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Four values give index 2, the larger of the middle two.
  return values[values.size() / 2];
}

double percentile(std::vector<double> values, double percent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For 5 values, 50 % gives 2.5, rounded up to rank 3, which is index 2.
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(values.size()));
  // Zero percent would give rank 0; raising it to 1 selects the smallest value.
  const size_t k = std::max<size_t>(1, static_cast<size_t>(rank));
  return values[std::min(k, values.size()) - 1];
}

}  // namespace fw::bench
