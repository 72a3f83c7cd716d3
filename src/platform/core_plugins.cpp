/*
 * Provides the built-in plugins that answer the page's questions about the program, paths, events
 * and the window. Each handle returns false for a command it does not know, leaving the call
 * unanswered for the router, and otherwise answers once and returns true. The path and event
 * plugins do this through an Outcome, which keeps an unknown command apart from a known one that
 * failed. The path functions at the end work on the text of the path alone and do not look at the
 * disk.
 */
#include "platform/core_plugins.hpp"

#include <atomic>
#include <filesystem>

#include <teralith_common/try.hpp>

#include "build_settings.hpp"
#include "commands/args.hpp"

namespace fw::platform {

namespace {

using Json = strict_json::Value;
namespace stdfs = std::filesystem;

void answer(commands::Call& call, const Result<Json>& r) { commands::answer(*call.reply, r); }

// Keeps its own copy of the package data, because the context it is built from is moved away
// afterwards.
class AppPlugin final : public Plugin {
 public:
  explicit AppPlugin(const context::AppContext& ctx) : package_(ctx.package) {}
  std::string_view name() const override { return "app"; }
  bool handle(std::string_view command, commands::Call& call, const context::AppContext&) override {
    if (command == "version") answer(call, Json(package_.version.text));
    else if (command == "name") answer(call, Json(package_.product_name));
    else if (command == "identifier") answer(call, Json(package_.identifier));
    else if (command == "framework_version") answer(call, Json(build::kVersion));
    else if (command == "bundle_type") answer(call, Json::null());  // not installed from a bundle
    else if (command == "register_listener" || command == "remove_listener") answer(call, Json::null());
    else return false;
    return true;
  }

 private:
  context::PackageInfo package_;
};

// The answer of a plugin command, or none for a command the plugin does not have.
using Outcome = std::optional<Result<Json>>;

// Runs `f` on the call's `path` argument.
template <class F>
Result<Json> with_path(const commands::Args& args, F&& f) {
  // A failed read of the argument is returned as the answer and `f` does not run.
  auto path = FW_TRY(args.text("path"));
  return f(std::move(path));
}

class PathPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }
  bool handle(std::string_view command, commands::Call& call, const context::AppContext&) override {
    Outcome outcome = run(command, commands::Args(command, call.args));
    if (!outcome) return false;
    answer(call, std::move(*outcome));
    return true;
  }

 private:
  static Outcome run(std::string_view command, const commands::Args& args) {
    if (command == "join" || command == "resolve") {
      const auto parts = FW_TRY(args.texts("paths"));
      if (command == "join") return Json(path_join(parts));
      // Joined, placed under the current directory if still relative, then normalized: in /home/u,
      // "a" and "../b" become /home/u/a/../b and then /home/u/b.
      stdfs::path p = path_join(parts);
      if (p.is_relative()) p = stdfs::current_path() / p;
      return Json(path_normalize(p.string()));
    }
    if (command == "dirname") {
      return with_path(args, [](const std::string& p) -> Result<Json> {
        auto d = path_dirname(p);
        // Only a path without a relative part fails here; a bare "a" has the empty string as its
        // parent and succeeds.
        if (!d) return fail("path does not have a parent");
        return Json(*d);
      });
    }
    if (command == "basename") {
      return with_path(args, [&](const std::string& p) -> Result<Json> {
        std::string base = stdfs::path(p).filename().string();
        if (base.empty()) return fail("path does not have a file name");
        auto ext = args.optional_text("ext");
        // The suffix is compared as plain text, dot included: "notes.md" with ".md" gives "notes".
        // An absent or unreadable ext leaves the name whole, and ends_with keeps the subtraction
        // from going below zero.
        if (ext && *ext && base.ends_with(**ext)) base.resize(base.size() - (*ext)->size());
        return Json(base);
      });
    }
    if (command == "extname") {
      return with_path(args, [](const std::string& p) -> Result<Json> {
        std::string ext = stdfs::path(p).extension().string();
        if (ext.empty()) return fail("path does not have an extension");
        // Drops the leading dot: "a.tar.gz" gives "gz". A name like ".profile" has no extension by
        // the rules of std::filesystem and has failed above, while "a." answers with an empty
        // string.
        return Json(ext.substr(1));
      });
    }
    if (command == "is_absolute") {
      return with_path(args, [](const std::string& p) -> Result<Json> { return Json(stdfs::path(p).is_absolute()); });
    }
    if (command == "normalize") {
      return with_path(args, [](const std::string& p) -> Result<Json> { return Json(path_normalize(p)); });
    }
    // Tells handle that the command is unknown, so it returns false without answering.
    return std::nullopt;
  }
};

class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }
  bool handle(std::string_view command, commands::Call& call, const context::AppContext&) override {
    Outcome outcome = run(command, call);
    if (!outcome) return false;
    answer(call, std::move(*outcome));
    return true;
  }

 private:
  Outcome run(std::string_view command, const commands::Call& call) {
    // The name is checked before the arguments, so an unknown command is reported as unknown and
    // not as one with a bad event argument.
    if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to") {
      return std::nullopt;
    }
    const auto event = FW_TRY(commands::Args(command, call.args).text("event"));
    // Listeners live in the page's bridge; the id only tells them apart.
    if (command == "listen") return Json::uint(next_id_.fetch_add(1) + 1);
    if (command == "unlisten") return Json::null();
    const auto* object = std::get_if<Json>(&call.args);
    // Arguments that are not a JSON object, or that lack the key, lead to a null payload rather
    // than an error.
    const Json* payload = object && object->is_object() ? object->find("payload") : nullptr;
    FW_TRY(call.app->emit(event, payload ? *payload : Json::null()));
    return Json::null();
  }

  // Shared by all listen calls to this plugin; atomic, so that calls on different threads would
  // still get different ids.
  std::atomic<uint32_t> next_id_{0};
};

// Answers with the title from the configuration as it was at construction.
class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(const context::AppContext& ctx) : title_(ctx.window.title) {}
  std::string_view name() const override { return "window"; }
  bool handle(std::string_view command, commands::Call& call, const context::AppContext&) override {
    if (command != "title") return false;
    answer(call, Json(title_));
    return true;
  }

 private:
  std::string title_;
};

}  // namespace

// "a", "/b", "c" gives "/b/c", and an empty list gives an empty string.
std::string path_join(const std::vector<std::string>& parts) {
  stdfs::path out;
  for (const auto& p : parts) out /= p;  // an absolute part starts over, as path arithmetic does
  return out.string();
}

std::optional<std::string> path_dirname(const std::string& path) {
  stdfs::path p(path);
  if (!p.has_relative_path()) return std::nullopt;  // "/" and "" have no parent
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // "a/b/" -> "a/b"
  // "a/b/" has become "a/b" by now and gives "a"; "/a" gives "/".
  stdfs::path parent = p.parent_path();
  if (parent.empty()) return std::string();
  return parent.string();
}

// Resolves "." and ".." by text only, so symbolic links are not followed: "a/b/.." becomes "a/"
// and then "a". The size check keeps the root "/" from losing its only character, and an empty
// path becomes ".".
std::string path_normalize(const std::string& path) {
  std::string out = stdfs::path(path).lexically_normal().string();
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

// The context is needed only during this call, as the plugins copy what they use from it.
std::vector<std::unique_ptr<Plugin>> core_plugins(const context::AppContext& context) {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<AppPlugin>(context));
  out.push_back(std::make_unique<PathPlugin>());
  out.push_back(std::make_unique<EventPlugin>());
  out.push_back(std::make_unique<WindowPlugin>(context));
  return out;
}

}  // namespace fw::platform
