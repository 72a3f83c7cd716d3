#include "platform/core_plugins.hpp"

#include <atomic>
#include <filesystem>

#include "build_settings.hpp"
#include "commands/args.hpp"

namespace fw::platform {

namespace {

using Json = strict_json::Value;
namespace stdfs = std::filesystem;

void answer(commands::Call& call, Result<Json> r) {
  if (r) {
    call.reply->resolve(*r);
  } else {
    call.reply->reject(r.error().message);
  }
}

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

class PathPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }
  bool handle(std::string_view command, commands::Call& call, const context::AppContext&) override {
    commands::Args args(command, call.args);
    if (command == "join") {
      auto parts = args.texts("paths");
      answer(call, parts ? Result<Json>(Json(path_join(*parts))) : std::unexpected(parts.error()));
    } else if (command == "resolve") {
      auto parts = args.texts("paths");
      if (!parts) return answer(call, std::unexpected(parts.error())), true;
      stdfs::path p = path_join(*parts);
      if (p.is_relative()) p = stdfs::current_path() / p;
      answer(call, Json(path_normalize(p.string())));
    } else if (command == "dirname") {
      with_path(args, call, [](const std::string& p) -> Result<Json> {
        auto d = path_dirname(p);
        if (!d) return fail("path does not have a parent");
        return Json(*d);
      });
    } else if (command == "basename") {
      with_path(args, call, [&](const std::string& p) -> Result<Json> {
        std::string base = stdfs::path(p).filename().string();
        if (base.empty()) return fail("path does not have a file name");
        auto ext = args.optional_text("ext");
        if (ext && *ext && base.ends_with(**ext)) base.resize(base.size() - (*ext)->size());
        return Json(base);
      });
    } else if (command == "extname") {
      with_path(args, call, [](const std::string& p) -> Result<Json> {
        std::string ext = stdfs::path(p).extension().string();
        if (ext.empty()) return fail("path does not have an extension");
        return Json(ext.substr(1));
      });
    } else if (command == "is_absolute") {
      with_path(args, call, [](const std::string& p) -> Result<Json> { return Json(stdfs::path(p).is_absolute()); });
    } else if (command == "normalize") {
      with_path(args, call, [](const std::string& p) -> Result<Json> { return Json(path_normalize(p)); });
    } else {
      return false;
    }
    return true;
  }

 private:
  template <class F>
  static void with_path(const commands::Args& args, commands::Call& call, F&& f) {
    auto path = args.text("path");
    answer(call, path ? f(*path) : Result<Json>(std::unexpected(path.error())));
  }
};

class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }
  bool handle(std::string_view command, commands::Call& call, const context::AppContext&) override {
    commands::Args args(command, call.args);
    if (command == "listen") {
      auto event = args.text("event");
      if (!event) return answer(call, std::unexpected(event.error())), true;
      answer(call, Json::uint(next_id_.fetch_add(1) + 1));
    } else if (command == "unlisten") {
      auto event = args.text("event");
      answer(call, event ? Result<Json>(Json::null()) : std::unexpected(event.error()));
    } else if (command == "emit" || command == "emit_to") {
      auto event = args.text("event");
      if (!event) return answer(call, std::unexpected(event.error())), true;
      const auto* object = std::get_if<Json>(&call.args);
      const Json* payload = object && object->is_object() ? object->find("payload") : nullptr;
      auto sent = call.app->emit(*event, payload ? *payload : Json::null());
      answer(call, sent ? Result<Json>(Json::null()) : std::unexpected(sent.error()));
    } else {
      return false;
    }
    return true;
  }

 private:
  std::atomic<uint32_t> next_id_{0};
};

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

std::string path_join(const std::vector<std::string>& parts) {
  stdfs::path out;
  for (const auto& p : parts) out /= p;  // an absolute part starts over, as path arithmetic does
  return out.string();
}

std::optional<std::string> path_dirname(const std::string& path) {
  stdfs::path p(path);
  if (!p.has_relative_path()) return std::nullopt;  // "/" and "" have no parent
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // "a/b/" -> "a/b"
  stdfs::path parent = p.parent_path();
  if (parent.empty()) return std::string();
  return parent.string();
}

std::string path_normalize(const std::string& path) {
  std::string out = stdfs::path(path).lexically_normal().string();
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

std::vector<std::unique_ptr<Plugin>> core_plugins(const context::AppContext& context) {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<AppPlugin>(context));
  out.push_back(std::make_unique<PathPlugin>());
  out.push_back(std::make_unique<EventPlugin>());
  out.push_back(std::make_unique<WindowPlugin>(context));
  return out;
}

}  // namespace fw::platform
