/*
 * Writes the collected terms of a JSON-object field to its field serializer. For each entry the
 * path id is turned into path text and joined with the term bytes to form the key, while the type
 * code in front of the term bytes selects how the recorder is replayed.
 */
#include "postings/json_postings_writer.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

// The returned bytes live in key_ and hold only until the next call, which overwrites or may
// reallocate them.
std::span<const uint8_t> JsonTermKeys::key(uint32_t path_id, std::string_view path,
                                           std::span<const uint8_t> term_bytes) {
  if (path_id != path_id_) {
    key_.clear();
    // 0x00 ends the path in the key, so it cannot stand inside one.
    for (char c : path) key_.push_back(c == '\0' ? uint8_t{'0'} : static_cast<uint8_t>(c));
    key_.push_back(0x00);
    path_len_ = key_.size();
    path_id_ = path_id;
  }
  // Cuts off the previous term's bytes but keeps the path and its end byte. For path "a" path_len_
  // is 2, so a second term under it starts again at offset 2.
  key_.resize(path_len_);
  key_.insert(key_.end(), term_bytes.begin(), term_bytes.end());
  return key_;
}

// Only the first byte is examined. An empty term has no type code and ends in the same error as an
// unknown one.
common::IoResult<RecorderKind> json_term_recorder_kind(std::span<const uint8_t> term_bytes, RecorderKind text_kind) {
  if (!term_bytes.empty()) {
    switch (term_bytes[0]) {
      case 0x73:  // text
        return text_kind;
      case 0x62: case 0x64: case 0x66: case 0x68: case 0x69: case 0x6A: case 0x6F: case 0x70: case 0x75:
        return RecorderKind::DocId;
      default:
        break;
    }
  }
  return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput, "Invalid type code in JSON term"));
}

// Entries are written in the order given, without sorting. Since a field's terms must strictly
// increase bytewise, the caller has to order them by the finished key, path text first, not by
// path id.
template <Recorder R>
common::IoResult<void> JsonPostingsWriter<R>::serialize(std::span<const TermEntry> entries,
                                                        std::span<const std::string> json_paths,
                                                        IndexingContext& ctx, FieldSerializer& serializer) {
  JsonTermKeys keys;
  for (const TermEntry& entry : entries) {
    if (entry.path_id >= json_paths.size()) {
      return std::unexpected(common::IoError(common::IoErrorKind::InvalidInput,
                                             "JSON path id " + std::to_string(entry.path_id) + " of a term has no path (" +
                                                 std::to_string(json_paths.size()) + " paths)"));
    }
    // The kind must match the one the value was recorded with, as it decides how the recorder at
    // the entry's address is read.
    const auto kind = FW_TRY(json_term_recorder_kind(entry.term, R::kKind));
    const auto key = keys.key(entry.path_id, json_paths[entry.path_id], entry.term);
    // Text of a DocIdRecorder field takes this branch too: both kinds are the same then.
    auto r = kind == RecorderKind::DocId
                 ? SpecializedPostingsWriter<DocIdRecorder>::serialize_term(key, entry.recorder_addr, ctx.buffers, ctx,
                                                                            serializer)
                 : SpecializedPostingsWriter<R>::serialize_term(key, entry.recorder_addr, ctx.buffers, ctx, serializer);
    if (!r) return r;
  }
  return {};
}

// The header declares these instantiations extern and serialize is defined only here, so a new
// recorder kind needs a line in both places.
template class JsonPostingsWriter<DocIdRecorder>;
template class JsonPostingsWriter<TermFrequencyRecorder>;
template class JsonPostingsWriter<TfAndPositionRecorder>;

}  // namespace teralith
