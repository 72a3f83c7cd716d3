// Options of JSON object fields. With indexing options the text leaves are analyzed with
// their tokenizer; with expand_dots_enabled a '.' inside an object key separates path
// segments like nesting does.
//
// Thread safety: a plain value.

#pragma once

#include <optional>
#include <string>

#include "teralith/schema/text_options.hpp"

namespace teralith {

struct JsonObjectOptions {
  bool stored = false;
  std::optional<TextFieldIndexing> indexing;
  FastFieldTextOptions fast;
  bool expand_dots_enabled = false;

  JsonObjectOptions set_indexing_options(TextFieldIndexing options) const {
    JsonObjectOptions copy = *this;
    copy.indexing = std::move(options);
    return copy;
  }
  friend JsonObjectOptions operator|(JsonObjectOptions options, StoredFlag) {
    options.stored = true;
    return options;
  }
  std::string debug() const;
  friend bool operator==(const JsonObjectOptions&, const JsonObjectOptions&) = default;
};

}  // namespace teralith
