// Options of a text field: how it is indexed (analyzer, postings detail, field norms),
// whether it is stored and whether it is also held as a fast field.
//
//   TextOptions body = TextOptions().set_indexing_options(
//       TextFieldIndexing().set_tokenizer("jieba").set_index_option(
//           IndexRecordOption::WithFreqsAndPositions)) | STORED;
//
// Thread safety: plain values.

#pragma once

#include <optional>
#include <string>
#include <utility>

#include "teralith/schema/index_record_option.hpp"

namespace teralith {

// Marks options as stored: `options | STORED`.
struct StoredFlag {};
inline constexpr StoredFlag STORED{};

// How a text field (or the text inside a JSON field) is turned into terms.
struct TextFieldIndexing {
  IndexRecordOption record = IndexRecordOption::Basic;
  bool fieldnorms = true;
  std::string tokenizer = "default";  // name of an analyzer in the index's registry

  TextFieldIndexing set_tokenizer(std::string name) const {
    TextFieldIndexing copy = *this;
    copy.tokenizer = std::move(name);
    return copy;
  }
  TextFieldIndexing set_index_option(IndexRecordOption option) const {
    TextFieldIndexing copy = *this;
    copy.record = option;
    return copy;
  }
  TextFieldIndexing set_fieldnorms(bool on) const {
    TextFieldIndexing copy = *this;
    copy.fieldnorms = on;
    return copy;
  }

  // `TextFieldIndexing { record: Basic, fieldnorms: true, tokenizer: "default" }`.
  std::string debug() const;
  friend bool operator==(const TextFieldIndexing&, const TextFieldIndexing&) = default;
};

// Whether a text or JSON field is also a fast field: off, on with the text unchanged, or
// on with the text passed through an analyzer of the index's fast-field registry.
class FastFieldTextOptions {
 public:
  FastFieldTextOptions() = default;  // IsEnabled(false)
  static FastFieldTextOptions is_enabled(bool on) { return FastFieldTextOptions(on, std::nullopt); }
  static FastFieldTextOptions enabled_with_tokenizer(std::string name) {
    return FastFieldTextOptions(true, std::move(name));
  }

  bool enabled() const { return enabled_; }
  // The analyzer's name for EnabledWithTokenizer, else none.
  const std::optional<std::string>& with_tokenizer() const { return with_tokenizer_; }

  // A tokenizer on the left wins; otherwise two plain flags are OR-ed; otherwise the right
  // side (with its tokenizer) wins.
  friend FastFieldTextOptions operator|(const FastFieldTextOptions& left, const FastFieldTextOptions& right);

  // `IsEnabled(false)` or `EnabledWithTokenizer { with_tokenizer: "raw" }`.
  std::string debug() const;
  friend bool operator==(const FastFieldTextOptions&, const FastFieldTextOptions&) = default;

 private:
  FastFieldTextOptions(bool enabled, std::optional<std::string> tokenizer)
      : enabled_(enabled), with_tokenizer_(std::move(tokenizer)) {}
  bool enabled_ = false;
  std::optional<std::string> with_tokenizer_;
};

struct TextOptions {
  std::optional<TextFieldIndexing> indexing;  // none: not indexed
  bool stored = false;
  FastFieldTextOptions fast;
  bool coerce = false;

  TextOptions set_indexing_options(TextFieldIndexing options) const {
    TextOptions copy = *this;
    copy.indexing = std::move(options);
    return copy;
  }
  TextOptions set_stored() const {
    TextOptions copy = *this;
    copy.stored = true;
    return copy;
  }
  TextOptions set_fast(FastFieldTextOptions options) const {
    TextOptions copy = *this;
    copy.fast = std::move(options);
    return copy;
  }
  friend TextOptions operator|(const TextOptions& options, StoredFlag) { return options.set_stored(); }

  std::string debug() const;
  friend bool operator==(const TextOptions&, const TextOptions&) = default;
};

// An untokenized field: the whole text is one term (analyzer "raw"), Basic postings,
// field norms on, not stored, not fast.
inline TextOptions string_options() {
  return TextOptions().set_indexing_options(TextFieldIndexing().set_tokenizer("raw"));
}

}  // namespace teralith
