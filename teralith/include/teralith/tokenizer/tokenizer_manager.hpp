// The registry from analyzer names to analyzers that every index holds.
//
// Thread safety: copies of a manager share one map behind a readers-writer lock. `get`
// and `register_analyzer` may be called from any thread; the lock is held only for the
// look-up and copy or for the insertion, never while text is analyzed. `get` hands out a
// copy, so callers never share the registered analyzer's token or buffers.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "teralith/tokenizer/text_analyzer.hpp"

namespace teralith {

class TokenizerManager {
 public:
  // An empty registry.
  TokenizerManager();
  // "raw", "default" (simple, drop tokens of 40 bytes or more, lower case), "en_stem"
  // (as "default", then English stemming) and "whitespace".
  static TokenizerManager default_manager();

  // Registers `analyzer` under `name`, replacing any earlier one of that name.
  void register_analyzer(std::string name, TextAnalyzer analyzer);
  template <class T>
    requires Tokenizer<T>
  void register_analyzer(std::string name, T tokenizer) {
    register_analyzer(std::move(name), TextAnalyzer(std::move(tokenizer)));
  }

  // A copy of the analyzer registered under exactly `name` (bytes compared), or none.
  std::optional<TextAnalyzer> get(std::string_view name) const;

 private:
  struct Registry;
  std::shared_ptr<Registry> registry_;
};

}  // namespace teralith
