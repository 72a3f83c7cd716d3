#include "fs/search/jieba_analyzer.hpp"

#include "teralith_common/try.hpp"

namespace fw::fs::search {

Result<void> register_jieba_analyzer(teralith::TokenizerManager& manager) {
  FW_TRY(default_segmenter());
  manager.register_analyzer(kJiebaAnalyzerName, make_jieba_analyzer());
  return {};
}

}  // namespace fw::fs::search
