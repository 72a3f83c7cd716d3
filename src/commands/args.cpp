/*
 * Turns the values of a call's JSON object into typed C++ values, one key at a time. A reader gets
 * a pointer from `lookup`, passes it to a strict_json, config or llm reader, and `checked` puts
 * the key and the command in front of that reader's error. The pointers lead into the payload,
 * which is held by reference, so an Args must not outlive its call.
 */
#include "commands/args.hpp"

#include <teralith_common/try.hpp>

namespace fw::commands {

namespace sj = strict_json;

// A missing `path` of `read_page` reads: invalid args `path` for command `read_page`: command
// read_page missing required key path.
Error Args::invalid(std::string_view key, const std::string& inner) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + inner};
}

Result<const sj::Value*> Args::lookup(std::string_view key, bool optional) const {
  // Static, because callers keep the returned pointer after `lookup` has ended. It also makes an
  // absent optional key look the same as an explicit null.
  static const sj::Value kNull;
  const auto* object = std::get_if<sj::Value>(&payload_);
  if (!object) {
    return std::unexpected(invalid(key, "command " + std::string(command_) + " expected a value for key " +
                                            std::string(key) + " but the IPC call used a bytes payload"));
  }
  // JSON that is not an object counts as having no keys: a required key is reported missing, an
  // optional one comes back as null.
  const sj::Value* v = object->is_object() ? object->find(key) : nullptr;
  if (v) return v;
  if (optional) return &kNull;
  return std::unexpected(
      invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
}

// Errors of values read from the call's object carry no text position.
template <class T>
Result<T> Args::checked(std::string_view key, std::expected<T, sj::Error> r) const {
  if (!r) return std::unexpected(invalid(key, r.error().message));
  return std::move(*r);
}

Result<std::string> Args::text(std::string_view key) const {
  const sj::Value* v = FW_TRY(lookup(key, false));
  return checked(key, sj::read_string(*v));
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  const sj::Value* v = FW_TRY(lookup(key, true));
  // Covers both the absent key and an explicit null, whereas `text` hands an explicit null on to
  // read_string.
  if (v->is_null()) return std::optional<std::string>{};
  auto s = FW_TRY(checked(key, sj::read_string(*v)));
  return std::optional<std::string>(std::move(s));
}

Result<std::optional<int64_t>> Args::optional_whole_number(std::string_view key) const {
  const sj::Value* v = FW_TRY(lookup(key, true));
  if (v->is_null()) return std::optional<int64_t>{};
  const int64_t n = FW_TRY(checked(key, sj::read_i64(*v)));
  return std::optional<int64_t>(n);
}

Result<std::vector<std::string>> Args::texts(std::string_view key) const {
  const sj::Value* v = FW_TRY(lookup(key, false));
  if (!v->is_array()) return std::unexpected(invalid(key, sj::invalid_type(*v, "a sequence").message));
  std::vector<std::string> out;
  out.reserve(v->items().size());
  for (const auto& item : v->items()) {
    // The first element that read_string refuses fails the whole list, and the error names the
    // list's key without the element's index.
    auto s = FW_TRY(checked(key, sj::read_string(item)));
    out.push_back(std::move(s));
  }
  return out;
}

Result<std::vector<sj::Value>> Args::optional_list(std::string_view key) const {
  const sj::Value* v = FW_TRY(lookup(key, true));
  if (v->is_null()) return std::vector<sj::Value>{};
  if (!v->is_array()) return std::unexpected(invalid(key, sj::invalid_type(*v, "a sequence").message));
  // The elements are handed on without a type check, so the caller has to decide what each may be.
  return v->items();
}

Result<config::Settings> Args::settings(std::string_view key) const {
  const sj::Value* v = FW_TRY(lookup(key, false));
  return checked(key, config::read_settings(*v));
}

Result<config::ProviderConfig> Args::provider(std::string_view key) const {
  const sj::Value* v = FW_TRY(lookup(key, false));
  return checked(key, config::read_provider(*v));
}

Result<std::vector<llm::HistoryMessage>> Args::history(std::string_view key) const {
  const sj::Value* v = FW_TRY(lookup(key, false));
  return checked(key, llm::read_history(*v));
}

}  // namespace fw::commands
