/*
 * Opens links with the system's default handler and shows wiki files in the file manager. Both
 * commands run to completion inside handle(), which answers with their result or error. A link
 * must pass the scheme check as well as the application's permissions, and a path must lie within
 * the wiki folder. Revealing first asks the file manager over D-Bus and falls back to opening a
 * folder.
 */
#include <gio/gio.h>

#include <array>

#include <teralith_common/try.hpp>

#include "commands/args.hpp"
#include "context/embedded_assets.hpp"
#include "context/app_context.hpp"
#include "fs/wiki_scope.hpp"
#include "platform/gtk/gtk_plugins.hpp"
#include "platform/gtk/window.hpp"

namespace fw::platform::gtk {

namespace {

using Json = strict_json::Value;

// Asks the file manager, over its session-bus interface, to show and select the items.
// Takes over `uris`.
bool show_in_file_manager(GVariantBuilder* uris) {
  // Ending the builder uses it up, so the caller need not clear it whatever this function returns.
  // The new value has a floating reference, which the call's argument tuple takes over.
  GVariant* items = g_variant_builder_end(uris);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    // No tuple takes the value on this path, so the floating reference is claimed and dropped here
    // to free it.
    g_variant_unref(g_variant_ref_sink(items));
    return false;
  }
  // The call blocks the calling thread for at most 3000 milliseconds. No reply in that time counts
  // as failure, and the caller then uses its fallback.
  GVariant* result = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                 "org.freedesktop.FileManager1", "ShowItems",
                                                 g_variant_new("(@ass)", items, ""), nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  g_object_unref(bus);
  if (!result) return false;
  g_variant_unref(result);
  return true;
}

class OpenerPlugin final : public Plugin {
 public:
  OpenerPlugin() : script_(context::embedded_text("opener.js")) {}
  std::string_view name() const override { return "opener"; }
  std::string_view page_script() const override { return script_; }

  bool handle(std::string_view command, commands::Call& call, const context::AppContext& ctx) override {
    commands::Args args(command, call.args);
    if (command == "open_url") {
      commands::answer(*call.reply, open_url(args, ctx.permissions));
    } else if (command == "reveal_item_in_dir") {
      commands::answer(*call.reply, reveal(args));
    } else {
      return false;
    }
    return true;
  }

 private:
  static Result<Json> open_url(const commands::Args& args, const context::Permissions& permissions) {
    const auto url = FW_TRY(args.text("url"));
    // Both tests must pass: a permission cannot admit a scheme that is_openable_url refuses.
    if (!is_openable_url(url) || !permissions.opener_allows(url)) return fail("Not allowed to open url " + url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string message = error ? error->message : "cannot open " + url;
      if (error) g_error_free(error);
      return fail(message);
    }
    return Json::null();
  }

  static Result<Json> reveal(const commands::Args& args) {
    const auto paths = FW_TRY(args.texts("paths"));
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    std::string first_folder;
    for (const auto& p : paths) {
      auto confined = fs::confine_to_wiki(p);
      if (!confined) {
        // One path outside the wiki refuses the whole request before anything is shown. The
        // builder was not ended, so it has to be cleared by hand.
        g_variant_builder_clear(&uris);
        return std::unexpected(confined.error());
      }
      gchar* uri = g_filename_to_uri(confined->c_str(), nullptr, nullptr);
      if (uri) g_variant_builder_add(&uris, "s", uri);
      g_free(uri);
      // The fallback opens one folder, the parent of the first path, even when the items lie in
      // several.
      if (first_folder.empty()) first_folder = confined->parent_path().string();
    }
    if (show_in_file_manager(&uris)) return Json::null();
    // Without a file manager that can select items, open their folder.
    gchar* folder_uri = first_folder.empty() ? nullptr : g_filename_to_uri(first_folder.c_str(), nullptr, nullptr);
    // Stays null when there was no folder to try, as with an empty list of paths, and the general
    // message below is used then.
    GError* open_error = nullptr;
    const bool opened = folder_uri && g_app_info_launch_default_for_uri(folder_uri, nullptr, &open_error);
    g_free(folder_uri);
    if (opened) return Json::null();
    std::string message = open_error ? open_error->message : "cannot show the items in a file manager";
    if (open_error) g_error_free(open_error);
    return fail(message);
  }

  std::string script_;
};

}  // namespace

bool is_openable_url(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kSchemes = {"http://", "https://", "mailto:", "tel:"};
  for (auto scheme : kSchemes) {
    if (url.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      // No control characters: a URL that the system handler would read differently.
      return std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    }
  }
  return false;
}

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace fw::platform::gtk
