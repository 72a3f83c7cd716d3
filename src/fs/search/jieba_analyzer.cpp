/*
 * Runs the shared segmenter over a text, with each word lower-cased as it is copied into its
 * token.
 */
#include "fs/search/jieba_analyzer.hpp"

#include "teralith_common/try.hpp"

namespace fw::fs::search {

JiebaTokenStream JiebaAnalyzer::token_stream(std::string_view text) {
  const auto segmenter = default_segmenter();
  // The stream keeps a pointer to buffer_, so it must not outlive this analyzer.
  return JiebaTokenStream(segmenter ? *segmenter : nullptr, text, mode_, false, &buffer_);
}

Result<void> register_jieba_analyzer(teralith::TokenizerManager& manager) {
  FW_TRY(default_segmenter());
  manager.register_analyzer(kJiebaAnalyzerName, make_jieba_analyzer());
  return {};
}

}  // namespace fw::fs::search
