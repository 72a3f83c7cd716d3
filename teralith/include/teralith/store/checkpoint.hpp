// Checkpoint: one contiguous run of documents and of bytes in a document store's skip
// index. CheckpointBlock: 1 to 8 checkpoints that follow each other, serialized as
//   count         VInt   c
//   first doc     VInt   first document of the first checkpoint
//   first offset  VInt   start offset of the first checkpoint (64-bit)
//   c pairs       VInt, VInt: number of documents, byte length (each 32-bit)
// Readers rebuild the checkpoints by running sums.
//
// Thread safety: plain values.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "teralith/postings/doc_set.hpp"
#include "teralith_common/io_error.hpp"

namespace teralith {

inline constexpr size_t kCheckpointBlockLen = 8;

struct Checkpoint {
  DocId first_doc = 0;
  DocId end_doc = 0;  // one past the last document
  uint64_t start_offset = 0;
  uint64_t end_offset = 0;  // one past the last byte

  // Whether this checkpoint starts where `previous` ends, in documents and in bytes.
  bool follows(const Checkpoint& previous) const {
    return first_doc == previous.end_doc && start_offset == previous.end_offset;
  }
  std::string debug() const;
  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

class CheckpointBlock {
 public:
  const std::vector<Checkpoint>& checkpoints() const { return checkpoints_; }
  bool is_empty() const { return checkpoints_.empty(); }
  size_t len() const { return checkpoints_.size(); }
  void push(const Checkpoint& checkpoint) { checkpoints_.push_back(checkpoint); }
  void clear() { checkpoints_.clear(); }

  void serialize(std::vector<uint8_t>& out) const;
  // Decodes one block from the front of `cursor` and moves past it. Empty input is an
  // unexpected end of file; a count of 0 or above 8, a value cut short, or running sums
  // that overflow are invalid data.
  static common::IoResult<CheckpointBlock> deserialize(std::span<const uint8_t>& cursor);
  // The same into `out`, without allocating: the number of checkpoints written.
  static common::IoResult<size_t> decode(std::span<const uint8_t>& cursor,
                                         std::span<Checkpoint, kCheckpointBlockLen> out);

 private:
  std::vector<Checkpoint> checkpoints_;
};

}  // namespace teralith
