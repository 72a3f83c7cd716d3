// The cloud backend's address and public key, fixed when the program is built.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fw::commands::cloud_config {

struct CloudConfig {
  std::string supabase_url;
  std::string supabase_anon_key;
};

// Reads a configuration text: an object with both keys as strings and nothing else after it.
// A build without a backend (empty address) fails with a clear message.
Result<CloudConfig> parse_cloud_config(std::string_view text);

}  // namespace fw::commands::cloud_config
