/*
 * Writes and reads a block of checkpoints as variable-length integers: the count, the first
 * document and start offset, then a document count and byte length for each checkpoint. Start
 * positions after the first are not stored, since decoding begins each checkpoint where the
 * previous one ended.
 */
#include "teralith/store/checkpoint.hpp"

#include <array>

#include "teralith_common/try.hpp"
#include "teralith_common/vint.hpp"

namespace teralith {

std::string Checkpoint::debug() const {
  return "(doc=[" + std::to_string(first_doc) + ".." + std::to_string(end_doc) + "), bytes=[" +
         std::to_string(start_offset) + ".." + std::to_string(end_offset) + "))";
}

// The checkpoints must therefore be contiguous, as a gap would be lost. Documents 0..10 at bytes
// 100..250 and 10..15 at 250..300 are written as 2, 0, 100, 10, 150, 5, 50.
void CheckpointBlock::serialize(std::vector<uint8_t>& out) const {
  common::VInt::serialize_into_vec(checkpoints_.size(), out);
  if (checkpoints_.empty()) return;
  common::VInt::serialize_into_vec(checkpoints_.front().first_doc, out);
  common::VInt::serialize_into_vec(checkpoints_.front().start_offset, out);
  for (const Checkpoint& c : checkpoints_) {
    common::VInt::serialize_into_vec(c.end_doc - c.first_doc, out);
    common::VInt::serialize_into_vec(c.end_offset - c.start_offset, out);
  }
}

common::IoResult<size_t> CheckpointBlock::decode(std::span<const uint8_t>& cursor,
                                                  std::span<Checkpoint, kCheckpointBlockLen> out) {
  if (cursor.empty()) return std::unexpected(common::unexpected_eof());
  const uint32_t count = FW_TRY(common::read_u32_vint(cursor));
  // Checked before the loop because count bounds the writes into out, which has a fixed length.
  if (count == 0 || count > kCheckpointBlockLen) {
    return std::unexpected(common::invalid_data("checkpoint block of " + std::to_string(count) + " checkpoints"));
  }
  // Held in 64 bits so that adding a 32-bit count cannot wrap before the comparison with DOC_END.
  uint64_t doc = FW_TRY(common::read_u32_vint(cursor));
  uint64_t offset = FW_TRY(common::VInt::deserialize(cursor));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t num_docs = FW_TRY(common::read_u32_vint(cursor));
    const uint32_t num_bytes = FW_TRY(common::read_u32_vint(cursor));
    // Documents stay below DOC_END and offsets inside 64 bits; only damage breaks that.
    if (doc + num_docs > DOC_END || offset + num_bytes < offset) {
      return std::unexpected(common::invalid_data("checkpoint block runs past the largest document or offset"));
    }
    const Checkpoint c{static_cast<DocId>(doc), static_cast<DocId>(doc + num_docs), offset, offset + num_bytes};
    out[i] = c;
    doc = c.end_doc;
    offset = c.end_offset;
  }
  return count;
}

common::IoResult<CheckpointBlock> CheckpointBlock::deserialize(std::span<const uint8_t>& cursor) {
  std::array<Checkpoint, kCheckpointBlockLen> decoded;
  const size_t count = FW_TRY(decode(cursor, decoded));
  CheckpointBlock block;
  // Only the first count entries were filled by decode.
  block.checkpoints_.assign(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(count));
  return block;
}

}  // namespace teralith
