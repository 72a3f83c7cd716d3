// The two URL schemes of the web view: "ferrowood:" serves the embedded bundle, "asset:"
// serves files of the wiki folder to the page (images and attachments of its pages).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace fw::platform::gtk {

inline constexpr const char* kAppScheme = "ferrowood";
inline constexpr const char* kAssetScheme = "asset";

// The page's start URL for a configured window URL ("index.html").
std::string app_url(const std::string& window_url);

// Registers both schemes on the context; `csp` is sent with the page.
void register_schemes(WebKitWebContext* context, const std::string& csp);

// The file path an asset URL's path names ("/%2Fhome%2Fa.png" -> "/home/a.png").
std::string asset_path_from_url_path(const char* url_path);

}  // namespace fw::platform::gtk
