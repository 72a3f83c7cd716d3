/*
 * Resolves terms of one field and opens their posting lists. A lookup goes from the term's value
 * bytes to an ordinal and from there to a TermInfo, whose ranges are checked against the field's
 * sections before they are sliced. Lists are then either opened as a new SegmentPostings or read
 * into one the caller already holds. Both of these paths cap the requested detail at what the
 * field recorded.
 */
#include "index/inverted_index_reader.hpp"

#include <algorithm>
#include <string>

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

// Both tests are needed. With a slice of 15 bytes, the reversed range 20..10 would pass the second
// test alone, since 10 <= 15. An empty range such as 15..15 is accepted.
bool inside(const common::ByteRange& range, const common::FileSlice& slice) {
  return range.start <= range.end && range.end <= slice.num_bytes();
}

TeralithError outside(const char* what, const common::ByteRange& range, const common::FileSlice& slice) {
  return TeralithError::data_corruption_comment(std::string("term's ") + what + " range " + std::to_string(range.start) +
                                                ".." + std::to_string(range.end) + " lies outside the field's " +
                                                std::to_string(slice.num_bytes()) + " bytes");
}

}  // namespace

common::IoResult<InvertedIndexReader> InvertedIndexReader::create(TermDictionary terms,
                                                                  const common::FileSlice& postings_section,
                                                                  common::FileSlice positions_section,
                                                                  IndexRecordOption option) {
  // Must come before the split, which needs 8 bytes to cut off.
  if (postings_section.num_bytes() < 8) return std::unexpected(common::unexpected_eof());
  auto [header, postings] = postings_section.split(8);
  // Only the header is read here, as a little-endian 64-bit token count; the postings and
  // positions stay file slices until a term is read.
  const heldbytes::HeldBytes bytes = FW_TRY(header.read_bytes());
  return InvertedIndexReader(std::move(terms), std::move(postings), std::move(positions_section), option,
                             common::load_le<uint64_t>(bytes.as_span()));
}

InvertedIndexReader InvertedIndexReader::empty(IndexRecordOption option) {
  return InvertedIndexReader(TermDictionary::empty(), common::FileSlice::empty(), common::FileSlice::empty(), option, 0);
}

Result<std::optional<TermInfo>> InvertedIndexReader::get_term_info(const Term& term) const {
  const auto ord = FW_TRY(terms_.term_ord(term.serialized_value_bytes()));
  // An absent term is a normal result, an empty optional. Failures of the dictionary itself have
  // already been returned by FW_TRY.
  if (!ord) return std::optional<TermInfo>();
  TermInfo info = FW_TRY(terms_.term_info_from_ord(*ord));
  return std::optional<TermInfo>(info);
}

Result<uint32_t> InvertedIndexReader::doc_freq(const Term& term) const {
  const auto info = FW_TRY(get_term_info(term));
  return info ? info->doc_freq : 0u;
}

Result<BlockSegmentPostings> InvertedIndexReader::read_block_postings_from_terminfo(
    const TermInfo& info, IndexRecordOption requested) const {
  if (!inside(info.postings_range, postings_)) return std::unexpected(outside("postings", info.postings_range, postings_));
  // Passes both options: the one the field was recorded with and the one the caller wants.
  return BlockSegmentPostings::open(info.doc_freq, postings_.slice(info.postings_range), record_option_, requested);
}

Result<SegmentPostings> InvertedIndexReader::read_postings_from_terminfo(const TermInfo& info,
                                                                         IndexRecordOption requested) const {
  // Relies on the enumerators being ordered from least to most detail. A Basic field asked for
  // WithFreqsAndPositions yields Basic, so no positions are read.
  const IndexRecordOption effective = std::min(record_option_, requested);
  BlockSegmentPostings blocks = FW_TRY(read_block_postings_from_terminfo(info, effective));
  std::optional<PositionReader> positions;
  if (effective == IndexRecordOption::WithFreqsAndPositions) {
    heldbytes::HeldBytes bytes = FW_TRY(positions_of(info));
    positions = FW_TRY(PositionReader::open(std::move(bytes)));
  }
  return SegmentPostings(std::move(blocks), std::move(positions));
}

Result<heldbytes::HeldBytes> InvertedIndexReader::positions_of(const TermInfo& info) const {
  if (!inside(info.positions_range, positions_)) return std::unexpected(outside("positions", info.positions_range, positions_));
  return FW_TRY(positions_.read_bytes_slice(info.positions_range));
}

Result<void> InvertedIndexReader::read_postings_from_terminfo_into(const TermInfo& info, IndexRecordOption requested,
                                                                   SegmentPostings& postings) const {
  const IndexRecordOption effective = std::min(record_option_, requested);
  // Checked before `postings` is changed in any way.
  if (!inside(info.postings_range, postings_)) return std::unexpected(outside("postings", info.postings_range, postings_));
  postings.restart();
  heldbytes::HeldBytes list = FW_TRY(postings_.read_bytes_slice(info.postings_range));
  FW_TRY(postings.block_cursor_.reopen(info.doc_freq, std::move(list), record_option_, effective));
  if (effective != IndexRecordOption::WithFreqsAndPositions) {
    // Without this the object would keep the position reader of the previously read term next to
    // the new list.
    postings.position_reader_.reset();
    return {};
  }
  heldbytes::HeldBytes bytes = FW_TRY(positions_of(info));
  // An existing reader is reopened to keep its buffers. There is none when the previous list was
  // read without positions, so one is opened then.
  if (postings.position_reader_) {
    FW_TRY(postings.position_reader_->reopen(std::move(bytes)));
  } else {
    postings.position_reader_ = FW_TRY(PositionReader::open(std::move(bytes)));
  }
  return {};
}

}  // namespace teralith
