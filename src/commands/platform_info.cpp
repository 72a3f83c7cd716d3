#include "commands/bodies.hpp"

namespace fw::commands {

// The page treats every answer but "android", "ios" and "web" as a desktop.
Result<Json> get_platform(const Args&, const std::shared_ptr<AppHandle>&) { return Json("linux"); }

Result<Json> mobile_default_wiki_dir(const Args&, const std::shared_ptr<AppHandle>&) {
  return fail("mobile_default_wiki_dir called on non-mobile platform");
}

}  // namespace fw::commands
