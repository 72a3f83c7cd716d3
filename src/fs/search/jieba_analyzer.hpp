// The wiki index's analyzer for page titles and bodies, registered as "jieba": the Chinese
// word segmenter in search mode with character positions, then the engine's lower-casing.
// The segmenter is the process's one instance, never part of the analyzer, so the copy the
// registry hands out on every look-up copies a few settings and a small buffer.
//
// Thread safety: as the engine's analyzers; one stream at a time per copy.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "fs/search/jieba_tokenizer.hpp"
#include "teralith/tokenizer/tokenizer_manager.hpp"

namespace fw::fs::search {

inline constexpr const char* kJiebaAnalyzerName = "jieba";

// The tokens of teralith::LowerCaserFilter<JiebaTokenizer>, each word lower-cased as it is
// copied out of the text rather than copied and then lowered.
class JiebaAnalyzer {
 public:
  explicit JiebaAnalyzer(SegmentMode mode = SegmentMode::Search) : mode_(mode) {}
  JiebaTokenStream token_stream(std::string_view text);

 private:
  SegmentMode mode_;
  std::string buffer_;
};

inline JiebaAnalyzer make_jieba_analyzer() { return JiebaAnalyzer(SegmentMode::Search); }

// Loads the segmenter if this is its first use (an error when its dictionaries are missing
// or damaged), then registers a fresh analyzer under "jieba", replacing any earlier one.
Result<void> register_jieba_analyzer(teralith::TokenizerManager& manager);

}  // namespace fw::fs::search
