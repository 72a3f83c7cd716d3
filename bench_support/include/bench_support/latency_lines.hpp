// The bench kit's query latency lines, so that ours sit beside its drivers' row by row:
// a header, one line per query class (in the order the classes were first met) with the
// count, p50, p99, mean and largest time in microseconds and the hits per query, then the
// percentiles of all classes together.
//
// Thread safety: one thread per object.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fw::bench {

class LatencyLines {
 public:
  // One timed run of a query of class `cls`.
  void add_time(const std::string& cls, double us);
  // Hits a query of class `cls` returned in one pass over the queries.
  void add_hits(const std::string& cls, double hits);
  // The lines, `engine` in the first column; `rounds` is the number of timed passes.
  void print(const char* engine, int rounds) const;
  // The classes in the order they were first met.
  const std::vector<std::string>& classes() const { return order_; }

 private:
  void meet(const std::string& cls);

  std::vector<std::string> order_;
  std::map<std::string, std::vector<double>> us_;
  std::map<std::string, double> hits_;
};

}  // namespace fw::bench
