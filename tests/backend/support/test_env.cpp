/*
 * Runs back-end commands in a test without a window and turns their answers into plain strings.
 * invoke dispatches a call and waits on its RecordingReply, while make_call only builds the call
 * for tests that send it another way. Answers may arrive from another thread, so the recorders
 * guard their state with a mutex; value() and error() take no lock and are meant to be read after
 * wait(). ConfigHome keeps the settings in a temporary folder for as long as it lives.
 */
#include "support/test_env.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "commands/dispatch.hpp"

namespace fw::testing {

namespace stdfs = std::filesystem;

// Only the pointer to the name is kept, so the name must outlive the guard, as a string literal
// does. An unset variable leaves saved_ empty, which differs from one set to an empty string.
EnvGuard::EnvGuard(const char* name) : name_(name) {
  if (const char* v = std::getenv(name)) saved_ = v;
}

EnvGuard::~EnvGuard() {
  if (saved_) ::setenv(name_, saved_->c_str(), 1);
  else ::unsetenv(name_);
}

// guard_ is initialized before this body runs, so it has saved the old value by now. On
// destruction it restores that value before dir_ goes away.
ConfigHome::ConfigHome() { ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1); }

ConfigHome::~ConfigHome() = default;

void ConfigHome::set_wiki_dir(const stdfs::path& wiki) const {
  strict_json::Value providers = strict_json::Value::object();
  strict_json::Value s = strict_json::Value::object();
  s.set("active_provider", strict_json::Value("none"));
  s.set("wiki_dir", strict_json::Value(wiki.string()));
  s.set("providers", std::move(providers));
  // write_file doesn't create folders, so the settings folder has to be made first.
  stdfs::create_directories(settings_file().parent_path());
  write_file(settings_file(), strict_json::write_pretty(s));
}

void write_file(const stdfs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that can't be opened reads as an empty string, so this can't tell it from an empty file.
std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void RecordingReply::resolve(const strict_json::Value& result) {
  std::lock_guard lock(mu_);
  // Answers are counted rather than flagged, which lets invoke notice a command that answers
  // twice.
  ++answers_;
  ok_ = true;
  value_ = result;
  cv_.notify_all();
}

void RecordingReply::reject(const std::string& message) {
  std::lock_guard lock(mu_);
  ++answers_;
  ok_ = false;
  error_ = message;
  cv_.notify_all();
}

bool RecordingReply::wait(int timeout_ms) {
  std::unique_lock lock(mu_);
  // The condition is checked before sleeping, so an answer given before the wait began is not
  // lost. On a timeout the test fails, but the call still returns, with ok_ false and an empty
  // error.
  const bool got = cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return answers_ > 0; });
  EXPECT_TRUE(got) << "no answer within " << timeout_ms << " ms";
  return ok_;
}

bool RecordingReply::answered() const {
  std::lock_guard lock(mu_);
  return answers_ > 0;
}

Result<void> RecordingAppHandle::emit(std::string_view event, const strict_json::Value& payload) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(event), payload});
  return {};
}

std::vector<RecordingAppHandle::Event> RecordingAppHandle::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

strict_json::Value object(std::initializer_list<std::pair<std::string, strict_json::Value>> members) {
  strict_json::Value o = strict_json::Value::object();
  for (const auto& [k, v] : members) o.set(k, v);
  return o;
}

std::string invoke(const std::string& command, const strict_json::Value& args,
                   std::shared_ptr<commands::AppHandle> app) {
  auto reply = std::make_shared<RecordingReply>();
  commands::Call call{command, args, app ? std::move(app) : std::make_shared<RecordingAppHandle>(), reply};
  // No reply will come for an unclaimed command, so this returns before waiting.
  if (!commands::invoke_handler(call)) return "not handled";
  const bool ok = reply->wait();
  EXPECT_EQ(reply->answers(), 1);
  return ok ? "ok:" + strict_json::write_compact(reply->value()) : "err:" + reply->error();
}

commands::Call make_call(const std::string& command, const std::string& args_json,
                         std::shared_ptr<RecordingReply>* reply_out) {
  auto args = strict_json::parse(args_json);
  EXPECT_TRUE(args.has_value()) << args_json;
  auto reply = std::make_shared<RecordingReply>();
  if (reply_out) *reply_out = reply;
  // Bad JSON fails the test but still yields a usable call with an empty object, so the caller can
  // carry on.
  return commands::Call{command, args ? *args : strict_json::Value::object(),
                        std::make_shared<RecordingAppHandle>(), reply};
}

}  // namespace fw::testing
