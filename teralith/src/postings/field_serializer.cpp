/*
 * Turns the documents of one term after another into a posting list plus a dictionary entry that
 * locates it. Documents collect in a fixed block; a full block is bit-packed and given a skip
 * entry, and the remainder is written as variable-length integers when the term closes. Skip data
 * and postings stay in memory until then, because the skip data comes first in the section but
 * grows with each block. The term's key is inserted when it opens and its TermInfo when it closes,
 * once the end offsets are known.
 */
#include "postings/field_serializer.hpp"

#include <string>

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/vint.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

common::IoError misuse(std::string message) { return common::IoError(common::IoErrorKind::InvalidInput, std::move(message)); }

}  // namespace

PostingsSerializer::PostingsSerializer(float average_fieldnorm, IndexRecordOption option,
                                       const FieldNormIds* fieldnorms, BlockMaxScoringFactory weight_factory)
    : fieldnorms_(fieldnorms),
      average_fieldnorm_(average_fieldnorm),
      option_(option),
      weight_factory_(std::move(weight_factory)) {}

// Document ids are encoded relative to last_doc_encoded_, so it returns to 0 for each term;
// otherwise the new term's first ids would be measured from the previous term's last block.
void PostingsSerializer::clear() {
  block_len_ = 0;
  last_doc_encoded_ = 0;
}

void PostingsSerializer::new_term(uint32_t term_doc_freq, bool record_term_freq) {
  bm25_weight_.reset();
  weight_doc_freq_.reset();
  // Both the field's option and the caller must ask for frequencies. When either does not, blocks
  // carry document ids only and their skip entries end after the bit width.
  term_has_freq_ = option_ != IndexRecordOption::Basic && record_term_freq;
  if (!term_has_freq_ || fieldnorms_ == nullptr || !weight_factory_) return;
  const uint32_t num_docs = fieldnorms_->num_docs();
  // A weight needs doc_freq <= the number of documents; a caller giving more gets no
  // block maxima rather than a failed assertion.
  if (num_docs == 0 || term_doc_freq > num_docs) return;
  // Only the count is kept here; write_block builds the weight from it when a first block fills.
  weight_doc_freq_ = term_doc_freq;
}

common::IoResult<void> PostingsSerializer::write_doc(DocId doc, uint32_t term_freq) {
  docs_[block_len_] = doc;
  freqs_[block_len_] = term_freq;
  ++block_len_;
  // Flushing as soon as the block is full keeps block_len_ a valid index for the next document.
  if (block_len_ == COMPRESSION_BLOCK_SIZE) return write_block();
  return {};
}

// Returns the pair belonging to one real document, not separate maxima of norm and frequency. With
// factors 0.5, 0.8, 0.8 the third document's pair wins. It reads the whole arrays, so it must run
// only on a full block.
std::pair<uint8_t, uint32_t> PostingsSerializer::block_max() const {
  if (!bm25_weight_ || fieldnorms_ == nullptr) return {0, 0};
  // Documents beyond the field norms count as norm id 0 instead of reading out of range.
  auto id_of = [&](DocId doc) -> uint8_t { return doc < fieldnorms_->num_docs() ? fieldnorms_->fieldnorm_id(doc) : 0; };
  uint8_t best_id = id_of(docs_[0]);
  uint32_t best_tf = freqs_[0];
  float best_factor = bm25_weight_->tf_factor(best_id, best_tf);
  for (size_t i = 1; i < COMPRESSION_BLOCK_SIZE; ++i) {
    const uint8_t id = id_of(docs_[i]);
    const float factor = bm25_weight_->tf_factor(id, freqs_[i]);
    if (best_factor > factor) continue;  // ties go to the later document
    best_id = id;
    best_tf = freqs_[i];
    best_factor = factor;
  }
  return {best_id, best_tf};
}

common::IoResult<void> PostingsSerializer::write_block() {
  // Must run before last_doc_encoded_ moves on, since the base is the last document of the
  // preceding block, or 0 for the first.
  const auto docs = encoder_.pack_sorted_block(docs_, last_doc_encoded_);
  if (docs.num_bits >= 32) {
    return std::unexpected(misuse("bitwidth needs to be less than 32, but got " + std::to_string(docs.num_bits)));
  }
  last_doc_encoded_ = docs_[COMPRESSION_BLOCK_SIZE - 1];
  common::append_le<uint32_t>(last_doc_encoded_, skip_);
  // The width is below 32 here, so it occupies the low five bits and the added bit 0x40 cannot
  // disturb it: width 7 is stored as 0x47.
  skip_.push_back(static_cast<uint8_t>(docs.num_bits | 0x40));
  postings_.insert(postings_.end(), docs.bytes.begin(), docs.bytes.end());
  if (term_has_freq_) {
    const auto freqs = encoder_.pack_block(freqs_, true);
    postings_.insert(postings_.end(), freqs.bytes.begin(), freqs.bytes.end());
    skip_.push_back(freqs.num_bits);
    if (option_ == IndexRecordOption::WithFreqsAndPositions) {
      // With positions, FieldSerializer::write_doc demands one delta per occurrence, so this sum
      // is also the number of position deltas the block's documents own.
      uint32_t sum = 0;
      for (uint32_t f : freqs_) sum += f;
      common::append_le<uint32_t>(sum, skip_);
    }
    if (weight_doc_freq_ && !bm25_weight_) {
      bm25_weight_ = weight_factory_(*weight_doc_freq_, fieldnorms_->num_docs(), average_fieldnorm_);
    }
    // The pair is written even without a weight, as zeros, so entries of a term have one size: 4 +
    // 1 + 1 + 2 = 8 bytes with frequencies, 12 with the position sum, against 5 for documents
    // only.
    const auto [id, tf] = block_max();
    skip_.push_back(id);
    // The frequency gets one byte, so 300 is stored as 255, and a stored 255 means 255 or more.
    skip_.push_back(static_cast<uint8_t>(std::min<uint32_t>(tf, 255)));
  }
  block_len_ = 0;
  return {};
}

// Writes the tail, then the skip data, then the postings. A term of 300 documents has two packed
// blocks of 128 and a tail of 44; one of exactly 128 has no tail.
common::IoResult<void> PostingsSerializer::close_term(uint32_t doc_freq, common::Write& section) {
  if (block_len_ > 0) {
    // The tail continues from the last packed document, so its ids use the same base a further
    // block would have used.
    const auto docs = encoder_.encode_vint_sorted(std::span(docs_).first(block_len_), last_doc_encoded_);
    postings_.insert(postings_.end(), docs.begin(), docs.end());
    if (term_has_freq_) {
      const auto freqs = encoder_.encode_vint_unsorted(std::span(freqs_).first(block_len_));
      postings_.insert(postings_.end(), freqs.begin(), freqs.end());
    }
    block_len_ = 0;
  }
  // A shorter term has no full block and so no skip entries; even the length prefix is left out.
  // The document count kept in TermInfo tells the two forms apart.
  if (doc_freq >= COMPRESSION_BLOCK_SIZE) {
    FW_TRY(common::VInt::serialize(skip_.size(), section));
    FW_TRY(section.write_all(skip_));
  }
  FW_TRY(section.write_all(postings_));
  // clear() does not empty these buffers, so without this the next term would write this term's
  // bytes again.
  skip_.clear();
  postings_.clear();
  bm25_weight_.reset();
  weight_doc_freq_.reset();
  return {};
}

// The start offset is taken at construction, so create must have written the token count by then
// for the ranges to exclude it.
FieldSerializer::FieldSerializer(TermDictionaryBuilder term_dictionary, common::CountingWriter& postings_section,
                                 std::optional<PositionSerializer> positions, PostingsSerializer postings)
    : term_dictionary_builder_(std::move(term_dictionary)),
      postings_serializer_(std::move(postings)),
      positions_serializer_(std::move(positions)),
      postings_write_(&postings_section),
      postings_start_offset_(postings_section.written_bytes()) {}

common::IoResult<std::unique_ptr<FieldSerializer>> FieldSerializer::create(
    common::Write& term_section, common::CountingWriter& postings_section, common::Write* positions_section,
    IndexRecordOption option, uint64_t total_num_tokens, const FieldNormIds* fieldnorms,
    BlockMaxScoringFactory weight_factory) {
  // Checked before the first write, so this refusal leaves the sections untouched.
  if (option != IndexRecordOption::Basic && fieldnorms != nullptr && !weight_factory) {
    return std::unexpected(misuse("block maxima need the BM25 weight of the field's terms"));
  }
  FW_TRY(common::write_le<uint64_t>(total_num_tokens, postings_section));
  auto dictionary = FW_TRY(TermDictionaryBuilder::create(term_section));
  float average_fieldnorm = 0.0f;
  // Without documents there is no average (and no weight is built: see new_term).
  if (fieldnorms != nullptr && fieldnorms->num_docs() > 0) {
    // 1000 tokens over 4 documents give an average of 250.
    average_fieldnorm = static_cast<float>(total_num_tokens) / static_cast<float>(fieldnorms->num_docs());
  }
  std::optional<PositionSerializer> positions;
  if (option == IndexRecordOption::WithFreqsAndPositions) {
    if (positions_section == nullptr) return std::unexpected(misuse("a field with positions needs a positions section"));
    positions.emplace(*positions_section);
  }
  return std::unique_ptr<FieldSerializer>(new FieldSerializer(
      std::move(dictionary), postings_section, std::move(positions),
      PostingsSerializer(average_fieldnorm, option, fieldnorms, std::move(weight_factory))));
}

common::IoResult<void> FieldSerializer::new_term(std::span<const uint8_t> term, uint32_t term_doc_freq,
                                                 bool record_term_freq) {
  if (term_open_) return std::unexpected(misuse("Called new_term, while the previous term was not closed."));
  term_open_ = true;
  postings_serializer_.clear();
  const uint64_t postings_at = postings_write_->written_bytes() - postings_start_offset_;
  const uint64_t positions_at = positions_serializer_ ? positions_serializer_->written_bytes() : 0;
  // Both ranges start empty at the current offsets; close_term moves their ends. The document
  // count starts at 0 and follows the actual write_doc calls, not term_doc_freq.
  current_term_info_ = TermInfo{0, {postings_at, postings_at}, {positions_at, positions_at}};
  FW_TRY(term_dictionary_builder_.insert_key(term));
  postings_serializer_.new_term(term_doc_freq, record_term_freq);
  return {};
}

common::IoResult<void> FieldSerializer::write_doc(DocId doc, uint32_t term_freq,
                                                  std::span<const uint32_t> position_deltas) {
  // Tested before anything is counted or buffered, so a mismatched document leaves the term as it
  // was.
  if (positions_serializer_ && position_deltas.size() != term_freq) {
    return std::unexpected(misuse("term frequency " + std::to_string(term_freq) + " with " +
                                  std::to_string(position_deltas.size()) + " position deltas"));
  }
  current_term_info_.doc_freq += 1;
  FW_TRY(postings_serializer_.write_doc(doc, term_freq));
  if (positions_serializer_) positions_serializer_->write_position_deltas(position_deltas);
  return {};
}

common::IoResult<void> FieldSerializer::close_term() {
  // Lets close() call this whether or not a term is still open.
  if (!term_open_) return {};
  FW_TRY(postings_serializer_.close_term(current_term_info_.doc_freq, *postings_write_));
  current_term_info_.postings_range.end = postings_write_->written_bytes() - postings_start_offset_;
  if (positions_serializer_) {
    FW_TRY(positions_serializer_->close_term());
    current_term_info_.positions_range.end = positions_serializer_->written_bytes();
  }
  // The entry goes in only after postings and positions are written, because it needs both end
  // offsets. The term counts as closed only once this succeeds.
  FW_TRY(term_dictionary_builder_.insert_value(current_term_info_));
  term_open_ = false;
  return {};
}

// Ends a term still open first, since that adds to all three outputs; the dictionary is finished
// last.
common::IoResult<void> FieldSerializer::close() {
  FW_TRY(close_term());
  if (positions_serializer_) {
    FW_TRY(positions_serializer_->close());
  }
  FW_TRY(postings_write_->flush());
  return term_dictionary_builder_.finish();
}

}  // namespace teralith
