// Options of IP address fields. Note the member order, which differs from the other
// records and shows in the JSON form.
//
// Thread safety: a plain value.

#pragma once

#include <string>

#include "teralith/schema/text_options.hpp"

namespace teralith {

struct IpAddrOptions {
  bool fast = false;
  bool stored = false;
  bool indexed = false;
  bool fieldnorms = false;

  friend IpAddrOptions operator|(IpAddrOptions options, StoredFlag) {
    options.stored = true;
    return options;
  }
  std::string debug() const;
  friend bool operator==(const IpAddrOptions&, const IpAddrOptions&) = default;
};

}  // namespace teralith
