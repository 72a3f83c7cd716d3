/*
 * Keeps secrets in one JSON object on disk, with nothing cached between calls: get, set and remove
 * each reread the file through read_all. A change edits the resulting map and hands it whole to
 * write_all. One mutex spans both the reading and the writing, so two threads changing different
 * accounts through the same object cannot undo each other's update.
 */
#include <map>
#include <mutex>

#include <strict_json/json.hpp>

#include <teralith_common/try.hpp>

#include "base/atomic_file.hpp"
#include "base/text_file.hpp"
#include "config/credential_store.hpp"

namespace fw::config {

namespace {

class FileCredentialStore final : public CredentialStore {
 public:
  explicit FileCredentialStore(std::filesystem::path file) : file_(std::move(file)) {}

  Result<std::optional<std::string>> get(const std::string& account) override {
    std::lock_guard lock(mu_);
    const auto all = FW_TRY(read_all());
    auto it = all.find(account);
    if (it == all.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }

  Result<void> set(const std::string& account, const std::string& secret) override {
    std::lock_guard lock(mu_);
    auto all = FW_TRY(read_all());
    all[account] = secret;
    return write_all(all);
  }

  Result<void> remove(const std::string& account) override {
    std::lock_guard lock(mu_);
    auto all = FW_TRY(read_all());
    // Nothing to remove means nothing to write, so a missing file is not created here.
    if (all.erase(account) == 0) return {};
    return write_all(all);
  }

 private:
  // Expects the caller to hold mu_; std::mutex is not recursive, so this must not lock it again.
  Result<std::map<std::string, std::string>> read_all() {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return out;
    const auto text = FW_TRY(read_text_file(file_));
    auto v = strict_json::parse(text);
    // Failing here also stops set and remove before they overwrite a file they could not parse.
    if (!v || !v->is_object()) return fail("credential file " + file_.string() + " is damaged");
    for (const auto& m : v->members()) {
      if (m.value.is_string()) out[m.key] = m.value.as_string();
    }
    return out;
  }

  Result<void> write_all(const std::map<std::string, std::string>& all) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) return fail_os(ec.value());
    strict_json::Value o = strict_json::Value::object();
    for (const auto& [k, v] : all) o.set(k, strict_json::Value(v));
    return write_file_atomically(file_, strict_json::write_pretty(o));
  }

  std::mutex mu_;
  std::filesystem::path file_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_file_credential_store(std::filesystem::path file) {
  return std::make_unique<FileCredentialStore>(std::move(file));
}

}  // namespace fw::config
