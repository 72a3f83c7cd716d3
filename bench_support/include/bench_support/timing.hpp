// Clocks and order statistics of the benchmark programs.
//
// Thread safety: no shared state; thread_cpu_seconds() measures the calling thread.
#pragma once

#include <chrono>
#include <vector>

namespace fw::bench {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start);

// CPU time of the calling thread: steadier than wall time on a loaded machine.
double thread_cpu_seconds();

// The process's peak resident memory, in kilobytes.
long peak_rss_kb();

// The upper median: the value at index size / 2 once sorted. REQUIRES: `values` not empty.
double median(std::vector<double> values);

// Nearest rank, as the bench kit's drivers compute it: the smallest value with at least
// `percent` % of the values at or below it; 0 for no values.
double percentile(std::vector<double> values, double percent);

}  // namespace fw::bench
