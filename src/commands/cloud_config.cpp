/*
 * Parses the configuration text built into the program and gives its two values to the page as
 * JSON. The parser works on whatever text it is passed; only the command body ties it to the
 * built-in one, and a parse failure becomes that call's error.
 */
#include "commands/cloud_config.hpp"

#include <array>

#include "build_settings.hpp"
#include "commands/command_table.hpp"

namespace fw::commands {

namespace cloud_config {

Result<CloudConfig> parse_cloud_config(std::string_view text) {
  namespace sj = strict_json;
  auto value = sj::parse(text);
  if (!value) return fail("cloud config parse: " + value.error().to_string());
  // The order matters: the callback below tells the fields apart by their index here, so 0 fills
  // the address and 1 the key. Reordering the list would swap them.
  static constexpr std::array<sj::Field, 2> kFields = {{{"SUPABASE_URL"}, {"SUPABASE_ANON_KEY"}}};
  CloudConfig c;
  auto read = sj::read_record(*value, "struct CloudConfig", kFields, sj::UnknownFields::Ignore,
                              sj::ArrayForm::Accept, [&](size_t i, const sj::Value& f) -> std::expected<void, sj::Error> {
                                auto s = FW_TRY(sj::read_string(f));
                                (i == 0 ? c.supabase_url : c.supabase_anon_key) = std::move(s);
                                return {};
                              });
  if (!read) return fail("cloud config parse: " + read.error().to_string());
  // Checked after the read, because an object with an empty address is still well formed: it
  // passes the parser and is turned down only here.
  if (c.supabase_url.empty()) return fail("cloud sync is not configured in this build");
  return c;
}

}  // namespace cloud_config

namespace {

Result<Json> get_cloud_config(const Args&, const std::shared_ptr<AppHandle>&) {
  // Parsed on every call: the text is tiny and nothing is cached in the back end.
  const auto c = FW_TRY(cloud_config::parse_cloud_config(build::kCloudConfigText));
  Json o = Json::object();
  o.set("SUPABASE_URL", Json(c.supabase_url));
  o.set("SUPABASE_ANON_KEY", Json(c.supabase_anon_key));
  return o;
}

constexpr Command kCommands[] = {
    {"get_cloud_config", Mode::Sync, get_cloud_config},
};

}  // namespace

CommandTable cloud_commands() { return kCommands; }

}  // namespace fw::commands
