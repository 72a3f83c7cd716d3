// A model provider standing in on 127.0.0.x for the assistant's tests: a real HTTP server
// that records every request it gets and answers as the test tells it to.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fw::testing {

class StandInProvider {
 public:
  struct Request {
    std::string path;
    std::string body;
    httplib::Headers headers;
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit StandInProvider(const std::string& host = "127.0.0.1") : host_(host) {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Handler h;
      {
        std::lock_guard lock(mu_);
        requests_.push_back({req.path, req.body, req.headers});
        h = handler_;
      }
      if (h) h(req, res);
    });
    port_ = server_.bind_to_any_port(host_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StandInProvider() {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }

  void on_post(Handler h) {
    std::lock_guard lock(mu_);
    handler_ = std::move(h);
  }
  std::string origin() const { return "http://" + host_ + ":" + std::to_string(port_); }
  std::string base_url() const { return origin() + "/v1"; }
  std::vector<Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // Blocks a handler until the stand-in closes (or a few seconds pass), like a server that
  // never answers.
  void hold() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(5), [this] { return closing_; });
  }

  // Answers with `pieces` as separate writes of a chunked body, `gap` apart. With `cut`, the
  // connection is dropped after the last piece instead of ending the body.
  void stream(std::vector<std::string> pieces, std::chrono::milliseconds gap = std::chrono::milliseconds(0),
              bool cut = false) {
    on_post([pieces, gap, cut](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [pieces, gap, cut](size_t, httplib::DataSink& sink) {
        for (const auto& p : pieces) {
          if (!sink.write(p.data(), p.size())) return false;
          if (gap.count() > 0) std::this_thread::sleep_for(gap);
        }
        if (cut) return false;
        sink.done();
        return true;
      });
    });
  }
  // Sends `first` and then nothing more, keeping the connection open.
  void stall_after(std::string first) {
    on_post([this, first](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [this, first](size_t, httplib::DataSink& sink) {
        sink.write(first.data(), first.size());
        hold();
        return false;
      });
    });
  }
  void answer(int status, std::string body, std::string type = "application/json") {
    on_post([=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    });
  }

 private:
  std::string host_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closing_ = false;
  Handler handler_;
  std::vector<Request> requests_;
};

}  // namespace fw::testing
