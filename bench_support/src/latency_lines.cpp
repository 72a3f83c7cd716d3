/*
 * Collects times and hits per query class and prints them as a fixed-width table. Both add methods
 * register the class first, which fixes its row position; print then walks that order, computes
 * each row from the stored times and pools them for the last row.
 */
#include "bench_support/latency_lines.hpp"

#include <algorithm>
#include <cstdio>

#include "bench_support/timing.hpp"

namespace fw::bench {

void LatencyLines::meet(const std::string& cls) {
  if (!us_.contains(cls)) {
    order_.push_back(cls);
    // The empty entry marks the class as met and lets print use at() even when only hits were
    // added.
    us_[cls];
  }
}

void LatencyLines::add_time(const std::string& cls, double us) {
  meet(cls);
  us_[cls].push_back(us);
}

void LatencyLines::add_hits(const std::string& cls, double hits) {
  meet(cls);
  hits_[cls] += hits;
}

void LatencyLines::print(const char* engine, int rounds) const {
  std::printf("%-8s %-8s %6s %10s %10s %10s %10s %12s\n", "engine", "class", "n", "p50_us", "p99_us", "mean_us",
              "max_us", "avg_hits");
  std::vector<double> all;
  for (const auto& cls : order_) {
    const auto& v = us_.at(cls);
    // Without times there is no largest element and the divisions would be by zero.
    if (v.empty()) continue;
    double sum = 0;
    for (double x : v) sum += x;
    const double n = static_cast<double>(v.size());
    const auto hits = hits_.find(cls);
    // Times cover all rounds but hits only one pass: 30 times in 3 rounds are 10 queries, so 50
    // hits print as 5.
    std::printf("%-8s %-8s %6zu %10.1f %10.1f %10.1f %10.1f %12.0f\n", engine, cls.c_str(), v.size(),
                percentile(v, 50), percentile(v, 99), sum / n, *std::max_element(v.begin(), v.end()),
                (hits == hits_.end() ? 0.0 : hits->second) / (n / rounds));
    all.insert(all.end(), v.begin(), v.end());
  }
  std::printf("%-8s %-8s %6zu %10.1f %10.1f\n", engine, "ALL", all.size(), percentile(all, 50), percentile(all, 99));
}

}  // namespace fw::bench
