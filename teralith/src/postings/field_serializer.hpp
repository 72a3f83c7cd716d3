#pragma once

// FieldSerializer: writes one field's posting lists (its .idx section), positions (its
// .pos section, when the field records them) and term dictionary (its .term section).
//
// Postings section layout:
//   0   u64  total_num_tokens of the field in the segment
//   8   ...  the terms' posting lists back to back, in term order
// A term's TermInfo postings range counts from offset 8. The posting list layout is in
// block_segment_postings.hpp, the skip entries in skip_reader.hpp. Skip entries carry each
// block's maximum: the (field-norm id, term frequency) of the document with the highest
// BM25 term-frequency factor (ties to the later document), or (0, 0) without a weight.
//
// Calling order per term: new_term, write_doc once per document in increasing document
// order, close_term; after the last term, close.
//
// Thread safety: one thread (an indexing worker finishing its segment, or a merge).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "positions/position_serializer.hpp"
#include "postings/block_encoder.hpp"
#include "postings/block_max_scoring.hpp"
#include "teralith/postings/term_info.hpp"
#include "teralith/schema/index_record_option.hpp"
#include "teralith/termdict/term_dictionary.hpp"
#include "teralith_common/counting_writer.hpp"

namespace teralith {

// The posting lists of the current field: blocks of 128 documents with their skip data.
class PostingsSerializer {
 public:
  PostingsSerializer(float average_fieldnorm, IndexRecordOption option, const FieldNormIds* fieldnorms,
                     BlockMaxScoringFactory weight_factory);

  void new_term(uint32_t term_doc_freq, bool record_term_freq);
  common::IoResult<void> write_doc(DocId doc, uint32_t term_freq);
  common::IoResult<void> close_term(uint32_t doc_freq, common::Write& section);
  void clear();

 private:
  common::IoResult<void> write_block();
  std::pair<uint8_t, uint32_t> block_max() const;

  const FieldNormIds* fieldnorms_;
  float average_fieldnorm_;
  IndexRecordOption option_;
  bool term_has_freq_ = false;
  BlockMaxScoringFactory weight_factory_;
  std::unique_ptr<BlockMaxScoring> bm25_weight_;
  // The current term's document count when it is to have block maxima; its weight is
  // made at its first full block, which most terms never reach.
  std::optional<uint32_t> weight_doc_freq_;
  std::array<DocId, COMPRESSION_BLOCK_SIZE> docs_{};
  std::array<uint32_t, COMPRESSION_BLOCK_SIZE> freqs_{};
  size_t block_len_ = 0;
  BlockEncoder encoder_;
  std::vector<uint8_t> postings_;
  std::vector<uint8_t> skip_;
  DocId last_doc_encoded_ = 0;
};

class FieldSerializer {
 public:
  // Writes the postings header and starts the term dictionary. `positions` is required
  // when the option records positions and ignored otherwise. `fieldnorms` may be absent
  // (no block maxima then); when it is given and the option records frequencies,
  // `weight_factory` is required (kind invalid input otherwise), since zero maxima would
  // claim that no document of a block can score.
  // REQUIRES: the writers (and `fieldnorms`) outlive the serializer.
  static common::IoResult<std::unique_ptr<FieldSerializer>> create(
      common::Write& term_section, common::CountingWriter& postings_section, common::Write* positions_section,
      IndexRecordOption option, uint64_t total_num_tokens, const FieldNormIds* fieldnorms,
      BlockMaxScoringFactory weight_factory);

  // `term_doc_freq` is the number of documents the caller will write (it feeds the BM25
  // weight only). Terms must strictly increase bytewise.
  common::IoResult<void> new_term(std::span<const uint8_t> term, uint32_t term_doc_freq, bool record_term_freq);
  // `position_deltas` holds term_freq values when the field records positions (the
  // first position, then the gaps) and is empty otherwise.
  common::IoResult<void> write_doc(DocId doc, uint32_t term_freq, std::span<const uint32_t> position_deltas);
  // Does nothing when no term is open.
  common::IoResult<void> close_term();
  common::IoResult<void> close();

 private:
  FieldSerializer(TermDictionaryBuilder term_dictionary, common::CountingWriter& postings_section,
                  std::optional<PositionSerializer> positions, PostingsSerializer postings);

  TermDictionaryBuilder term_dictionary_builder_;
  PostingsSerializer postings_serializer_;
  std::optional<PositionSerializer> positions_serializer_;
  TermInfo current_term_info_;
  bool term_open_ = false;
  common::CountingWriter* postings_write_;
  uint64_t postings_start_offset_;
};

}  // namespace teralith
