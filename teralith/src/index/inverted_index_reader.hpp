#pragma once

// InvertedIndexReader: one field's share of one segment's inverted index: its term
// dictionary, its postings (the field's ".idx" section after the 8-byte token count) and
// its positions (the field's ".pos" section), and what the field recorded.
//
// A TermInfo whose postings or positions range lies outside the field's section (only a
// damaged index has one) is DataCorruption, never a read outside the section.
//
// Thread safety: immutable; shared by reference count between the segment reader's cache
// and its users.

#include <cstdint>
#include <optional>

#include "postings/block_segment_postings.hpp"
#include "postings/segment_postings.hpp"
#include "teralith/error.hpp"
#include "teralith/schema/index_record_option.hpp"
#include "teralith/schema/term.hpp"
#include "teralith/termdict/term_dictionary.hpp"
#include "teralith_common/file_slice.hpp"

namespace teralith {

class InvertedIndexReader {
 public:
  // Splits the postings section at byte 8: fewer bytes are an unexpected end of file
  // ("failed to fill whole buffer").
  static common::IoResult<InvertedIndexReader> create(TermDictionary terms, const common::FileSlice& postings_section,
                                                      common::FileSlice positions_section, IndexRecordOption option);
  // No terms, no postings, no tokens.
  static InvertedIndexReader empty(IndexRecordOption option);

  // The term's TermInfo (looked up by its value bytes), none when absent.
  Result<std::optional<TermInfo>> get_term_info(const Term& term) const;
  // 0 when the term is absent.
  Result<uint32_t> doc_freq(const Term& term) const;

  Result<BlockSegmentPostings> read_block_postings_from_terminfo(const TermInfo& info,
                                                                 IndexRecordOption requested) const;
  // Positions only when both the field and the request have them.
  Result<SegmentPostings> read_postings_from_terminfo(const TermInfo& info, IndexRecordOption requested) const;
  // The same into `postings`, whose buffers are kept (for callers reading many lists one
  // after the other). On failure `postings` is left unusable until it is read into again.
  Result<void> read_postings_from_terminfo_into(const TermInfo& info, IndexRecordOption requested,
                                                SegmentPostings& postings) const;

  const TermDictionary& terms() const { return terms_; }
  IndexRecordOption record_option() const { return record_option_; }
  uint64_t total_num_tokens() const { return total_num_tokens_; }

 private:
  InvertedIndexReader(TermDictionary terms, common::FileSlice postings, common::FileSlice positions,
                      IndexRecordOption option, uint64_t total_num_tokens)
      : terms_(std::move(terms)),
        postings_(std::move(postings)),
        positions_(std::move(positions)),
        record_option_(option),
        total_num_tokens_(total_num_tokens) {}
  // The bytes of a term's positions, checked to lie in this field's positions.
  Result<heldbytes::HeldBytes> positions_of(const TermInfo& info) const;

  TermDictionary terms_;
  common::FileSlice postings_;
  common::FileSlice positions_;
  IndexRecordOption record_option_;
  uint64_t total_num_tokens_;
};

}  // namespace teralith
