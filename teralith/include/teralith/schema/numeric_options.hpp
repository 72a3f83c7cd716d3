// Options of u64, i64, f64 and bool fields.
//
// Thread safety: a plain value.

#pragma once

#include <string>

#include "teralith/schema/text_options.hpp"

namespace teralith {

struct NumericOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  bool coerce = false;

  friend NumericOptions operator|(NumericOptions options, StoredFlag) {
    options.stored = true;
    return options;
  }
  // `NumericOptions { indexed: true, fieldnorms: true, fast: false, stored: false, coerce: false }`.
  std::string debug() const;
  friend bool operator==(const NumericOptions&, const NumericOptions&) = default;
};

}  // namespace teralith
