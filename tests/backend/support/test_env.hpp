// Shared test helpers for the back end: a private configuration folder,
// and recording stand-ins for a call's reply and the application handle.
#pragma once

#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/call.hpp"
#include "test_support/temp_dir.hpp"

namespace fw::testing {

// Restores an environment variable to what it was when the guard was made.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Points XDG_CONFIG_HOME at a temporary folder for the test's lifetime, so settings are
// read and written there.
class ConfigHome {
 public:
  ConfigHome();
  ~ConfigHome();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path settings_file() const { return dir_.path() / "quillstone" / "settings.json"; }
  // Writes a settings file naming `wiki` as the wiki folder.
  void set_wiki_dir(const std::filesystem::path& wiki) const;

 private:
  TempDir dir_;
  EnvGuard guard_{"XDG_CONFIG_HOME"};
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// A reply that records its answer; wait() blocks until it has one.
class RecordingReply final : public commands::Reply {
 public:
  void resolve(const strict_json::Value& result) override;
  void reject(const std::string& message) override;
  // true: resolved, with `value()`; false: rejected, with `error()`.
  bool wait(int timeout_ms = 20000);
  bool answered() const;
  const strict_json::Value& value() const { return value_; }
  const std::string& error() const { return error_; }
  int answers() const { return answers_; }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int answers_ = 0;
  bool ok_ = false;
  strict_json::Value value_;
  std::string error_;
};

class RecordingAppHandle final : public commands::AppHandle {
 public:
  struct Event {
    std::string name;
    strict_json::Value payload;
  };
  Result<void> emit(std::string_view event, const strict_json::Value& payload) override;
  std::vector<Event> events() const;

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

// A JSON object built in the order given: object({{"path", Value("/w/a.md")}}).
strict_json::Value object(std::initializer_list<std::pair<std::string, strict_json::Value>> members);

// Dispatches `command` with `args` and waits for the answer: "ok:" and the compact JSON
// result, or "err:" and the message. `app` receives the events the body sends.
std::string invoke(const std::string& command, const strict_json::Value& args,
                   std::shared_ptr<commands::AppHandle> app = nullptr);

// A call of `command` with the arguments given as JSON text.
commands::Call make_call(const std::string& command, const std::string& args_json,
                         std::shared_ptr<RecordingReply>* reply_out = nullptr);

}  // namespace fw::testing
