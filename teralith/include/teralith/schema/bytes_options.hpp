// Options of bytes fields.
//
// Thread safety: a plain value.

#pragma once

#include <string>

#include "teralith/schema/text_options.hpp"

namespace teralith {

struct BytesOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;

  friend BytesOptions operator|(BytesOptions options, StoredFlag) {
    options.stored = true;
    return options;
  }
  std::string debug() const;
  friend bool operator==(const BytesOptions&, const BytesOptions&) = default;
};

}  // namespace teralith
