// Options of facet fields. A facet field is always indexed.
//
// Thread safety: a plain value.

#pragma once

#include <string>

#include "teralith/schema/text_options.hpp"

namespace teralith {

struct FacetOptions {
  bool stored = false;

  friend FacetOptions operator|(FacetOptions options, StoredFlag) {
    options.stored = true;
    return options;
  }
  std::string debug() const;
  friend bool operator==(const FacetOptions&, const FacetOptions&) = default;
};

}  // namespace teralith
