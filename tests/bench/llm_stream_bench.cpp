// How long a streamed answer's piece takes from the provider's event to the "llm-token"
// event the back end sends for it, and how much of the back end's CPU each piece costs.
//
// A stand-in provider on 127.0.0.1 streams 2,000 pieces, each carrying the moment it was
// written; the question's command runs unchanged up to the point where it emits the event.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support/timing.hpp"
#include "commands/llm.hpp"
#include "support/stand_in_provider.hpp"

namespace {

using fw::bench::Clock;
// Both the divisor for the CPU figure and the number of pieces a complete round must deliver.
constexpr int kTokens = 2000;
// Slept after each piece, so a round streams for at least 2000 * 300 us = 0.6 s.
constexpr auto kGap = std::chrono::microseconds(300);

// The provider and the emit callback both read this clock in one process, so their readings can be
// subtracted.
int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

void serve_timed_tokens(fw::testing::StandInProvider& server) {
  server.on_post([](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
      for (int i = 0; i < kTokens; ++i) {
        // The content is the send time in decimal digits, which need no JSON escaping; the blank
        // line ends the event.
        const std::string e = "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::to_string(now_ns()) + "\"}}]}\n\n";
        sink.write(e.data(), e.size());
        std::this_thread::sleep_for(kGap);
      }
      const std::string done = "data: [DONE]\n\n";
      sink.write(done.data(), done.size());
      // Without this, httplib would call the provider again and stream a second set of pieces.
      sink.done();
      return true;
    });
  });
}

struct Round {
  std::vector<double> latency_us;
  double cpu_ns_per_token = 0;
};

Round run_round(const fw::testing::StandInProvider& server) {
  std::vector<std::pair<int64_t, std::string>> seen;
  // Room for a full round up front, so growing the vector does not add to the measured times.
  seen.reserve(kTokens);
  fw::commands::QueryServices s;
  s.index_ready = [] { return true; };
  s.pause = [] {};
  s.search = [](const std::string&, const std::string&) -> fw::Result<std::vector<fw::fs::search::SearchResult>> {
    return std::vector<fw::fs::search::SearchResult>{};
  };
  s.emit = [&](const strict_json::Value& payload) -> fw::Result<void> {
    // Read before the payload is searched and its text copied, which keeps that work out of this
    // piece's latency.
    const int64_t at = now_ns();
    if (const auto* d = payload.find("delta")) seen.emplace_back(at, d->as_string());
    return {};
  };
  s.locate = [](const std::string& p) -> fw::Result<std::filesystem::path> { return std::filesystem::path(p); };
  s.client = fw::llm::http_client();
  fw::commands::QueryRequest r{"bench", "b", {}, std::nullopt, "/"};
  const fw::config::ProviderConfig provider{fw::config::ProviderProtocol::OpenAi, server.base_url(), "k", "m"};
  const double cpu0 = fw::bench::thread_cpu_seconds();
  auto ok = fw::commands::run_query(r, provider, s);
  const double cpu1 = fw::bench::thread_cpu_seconds();
  // A failed run is only reported; pieces that arrived before the failure still count.
  if (!ok) std::fprintf(stderr, "run failed: %s\n", ok.error().message.c_str());
  Round round;
  // Nanoseconds to microseconds: sent at 5000000 and seen at 5250000 gives 250.0.
  for (const auto& [at, text] : seen) round.latency_us.push_back(static_cast<double>(at - std::stoll(text)) / 1e3);
  // Covers the whole run_query call, so request set-up is spread over the pieces too: 0.01 s
  // becomes 5000 ns each.
  round.cpu_ns_per_token = (cpu1 - cpu0) * 1e9 / kTokens;
  return round;
}

// Sorts its own copy, leaving the caller's order alone. The index is rounded down: with 2000
// values, 0.99 picks index 1979 and 1.0 the last. `v` must not be empty, since size() - 1 would
// wrap.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  fw::testing::StandInProvider server;
  serve_timed_tokens(server);
  run_round(server);  // warm-up: the shared client, the first connection
  std::printf("llm-token latency, %d streamed pieces per round (stand-in on 127.0.0.1)\n", kTokens);
  std::printf("%-6s %10s %10s %10s %16s\n", "round", "p50 us", "p99 us", "max us", "cpu ns/token");
  for (int i = 1; i <= 3; ++i) {
    const Round r = run_round(server);
    if (r.latency_us.size() != kTokens) std::fprintf(stderr, "only %zu pieces arrived\n", r.latency_us.size());
    // A short round is still printed, but percentile needs at least one value.
    if (r.latency_us.empty()) return 1;
    std::printf("%-6d %10.1f %10.1f %10.1f %16.0f\n", i, percentile(r.latency_us, 0.5), percentile(r.latency_us, 0.99),
                percentile(r.latency_us, 1.0), r.cpu_ns_per_token);
  }
  return 0;
}
