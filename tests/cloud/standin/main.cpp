// cloud_standin --db FILE [--port N] [--secret TEXT] [--token-ttl SECONDS]
//
// Serves on 127.0.0.1 (port 0 picks a free one) and prints one JSON line on standard
// output once it listens: {"url": ..., "anon_key": ...}. The public key is a token signed
// with the secret, so one secret always gives the same key (a build can name it).
//
// Test-only control calls, not counted as requests:
//   POST /__standin/faults  {"fail_nth", "fail_count", "fail_status", "fail_message",
//                            "delay_ms", "conflict_next"}  replaces the faults
//   POST /__standin/invites {"code"}                       adds an invitation code
//   GET  /__standin/stats                                  {"requests": n}
#include <csignal>
#include <cstdio>
#include <iostream>

#include "standin.hpp"

namespace standin {

namespace {

void delete_account(Service& s, const httplib::Request& req, httplib::Response& res) {
  delete_user(s, s.require_user(req).user_id);
  send_json(res, 200, Json{{"ok", true}});
}

// Control calls take the lock but are neither counted nor faulty.
httplib::Server::Handler control(Service& s, std::function<Json(const Json&)> f) {
  return [&s, f = std::move(f)](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(s.mu);
    const Json body = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
    if (!body.is_object()) return send_json(res, 400, Json{{"message", "control calls take a JSON object"}});
    try {
      send_json(res, 200, f(body));
    } catch (const std::exception& e) {
      send_json(res, 400, Json{{"message", e.what()}});
    }
  };
}

void add_control_routes(httplib::Server& server, Service& s) {
  server.Post("/__standin/faults", control(s, [&s](const Json& b) {
                Faults f;
                f.fail_nth = b.value("fail_nth", int64_t{0});
                f.fail_count = b.value("fail_count", int64_t{1});
                f.fail_status = b.value("fail_status", 500);
                f.fail_message = b.value("fail_message", f.fail_message);
                f.delay_ms = b.value("delay_ms", int64_t{0});
                f.conflict_next = b.value("conflict_next", int64_t{0});
                s.faults = f;
                s.since_faults = 0;
                return Json{{"ok", true}};
              }));
  server.Post("/__standin/invites", control(s, [&s](const Json& b) {
                s.db.run("insert or ignore into invites (code) values (?)", {b.at("code").get<std::string>()});
                return Json{{"ok", true}};
              }));
  server.Get("/__standin/stats", control(s, [&s](const Json&) { return Json{{"requests", s.requests}}; }));
}

// The page runs on another origin, so every answer allows it, and preflights are answered.
void add_cors(httplib::Server& server) {
  server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    const std::string origin = req.get_header_value("Origin");
    res.set_header("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
    res.set_header("Access-Control-Expose-Headers", "Content-Range, X-Supabase-Api-Version");
    res.set_header("Vary", "Origin");
    res.set_header("X-Supabase-Api-Version", "2024-01-01");
  });
  server.Options(".*", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    const std::string asked = req.get_header_value("Access-Control-Request-Headers");
    res.set_header("Access-Control-Allow-Headers", asked.empty() ? "*" : asked);
    res.set_header("Access-Control-Max-Age", "600");
    res.status = 204;
  });
}

int usage() {
  std::fprintf(stderr, "usage: cloud_standin --db FILE [--port N] [--secret TEXT] [--token-ttl SECONDS]\n");
  return 2;
}

}  // namespace

int run(int argc, char** argv) {
  std::string db, secret = "ferrowood-standin-test-secret";
  int port = 0;
  int64_t ttl = 3600;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--db") db = v;
    else if (k == "--port") port = std::stoi(v);
    else if (k == "--secret") secret = v;
    else if (k == "--token-ttl") ttl = std::stoll(v);
    else return usage();
  }
  if (db.empty() || argc % 2 == 0) return usage();
  Service service(db, secret, ttl);
  httplib::Server server;
  // Small answers go out at once instead of waiting on the client's delayed acknowledgement
  // (40 ms a request otherwise).
  server.set_tcp_nodelay(true);
  add_cors(server);
  add_auth_routes(server, service);
  add_procedure_routes(server, service);
  add_table_routes(server, service);
  add_storage_routes(server, service);
  server.Post("/functions/v1/delete-account",
              guarded(service, [&service](auto& req, auto& res) { delete_account(service, req, res); }));
  add_control_routes(server, service);
  if (port == 0) port = server.bind_to_any_port("127.0.0.1");
  else if (!server.bind_to_port("127.0.0.1", port)) port = -1;
  if (port < 0) {
    std::fprintf(stderr, "cloud_standin: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::cout << Json{{"url", "http://127.0.0.1:" + std::to_string(port)}, {"anon_key", service.anon_key()}}.dump()
            << std::endl;
  // Every answered request is already committed, so ending at once loses nothing, and does
  // not wait for idle keep-alive connections.
  std::signal(SIGTERM, [](int) { std::_Exit(0); });
  std::signal(SIGINT, [](int) { std::_Exit(0); });
  server.listen_after_bind();
  return 0;
}

}  // namespace standin

int main(int argc, char** argv) { return standin::run(argc, argv); }
