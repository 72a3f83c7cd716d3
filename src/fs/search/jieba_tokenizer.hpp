// The engine's tokenizer over the Chinese word segmenter: one token per segmenter word,
// whitespace and punctuation included, in the segmenter's order.
//
// Units of a token: offsets are bytes of the input text; position is the character index at
// which the word starts (or, with ordinal positions, the token's number in the stream) and
// position_length the word's length in characters. In search mode words overlap, so
// positions can repeat and step back.
//
// Long texts are segmented a slice at a time, each slice ending just after a whitespace
// character where there is one (the segmenter cuts there anyway), so a stream holds the
// words of one slice only, however long the text.
//
// Thread safety: a tokenizer serves one stream at a time; copies are independent. The
// segmenter behind them is shared read-only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fs/search/segmenter.hpp"
#include "teralith/tokenizer/tokenizer_api.hpp"

namespace fw::fs::search {

class JiebaTokenStream final : public teralith::TokenStream {
 public:
  // Over no segmenter (it could not be loaded) the stream has no tokens. The current token
  // is preset to the first word, as advance() would set it. With a `lower_case_buffer`,
  // each token's text is lower-cased as the engine's lower-casing filter does it, the buffer
  // serving as its scratch space.
  JiebaTokenStream(const Segmenter* segmenter, std::string_view text, SegmentMode mode, bool ordinal_positions,
                   std::string* lower_case_buffer = nullptr);

  bool advance() override;
  const teralith::Token& token() const override { return token_; }
  teralith::Token& token_mut() override { return token_; }

 private:
  // Segments slices until one yields words or the text ends; false at the end.
  bool segment_more();
  void fill_token(const SegmentWord& word);

  const Segmenter* segmenter_;
  std::string_view text_;
  SegmentMode mode_;
  bool ordinal_positions_;
  std::string* lower_case_buffer_;
  size_t next_byte_ = 0;  // where the next slice starts
  size_t next_char_ = 0;
  std::vector<SegmentWord> words_;  // the current slice's words
  size_t index_ = 0;                // next word of words_ to hand out
  size_t handed_out_ = 0;           // tokens handed out so far: the ordinal position
  teralith::Token token_;
};

class JiebaTokenizer {
 public:
  explicit JiebaTokenizer(SegmentMode mode = SegmentMode::Search, bool ordinal_positions = false)
      : mode_(mode), ordinal_positions_(ordinal_positions) {}

  // Over the process's segmenter, loading it on first use; when it cannot be loaded the
  // stream is empty (the index reports that error when it opens, see wiki_index.hpp).
  JiebaTokenStream token_stream(std::string_view text) const;

 private:
  SegmentMode mode_;
  bool ordinal_positions_;
};

}  // namespace fw::fs::search
