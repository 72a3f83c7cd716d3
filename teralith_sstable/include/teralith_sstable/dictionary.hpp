// Dictionary: reads a sorted-string table (layout in sstable_writer.hpp) from a file
// slice: ordered streams over key ranges, prefix listings, the ordinal of a key, the key
// of an ordinal and ordinal bounds for key bounds. Version 3 tables and the older
// version 2 (whose index is itself a table of block addresses) are read.
//
// Damaged tables are refused with an I/O error, never read out of bounds: lengths in the
// footer and index are checked on open, block lengths, key deltas and values when a
// block is entered. An error met in the middle of a stream is returned by `advance`.
//
// Thread safety: a Dictionary is immutable and may be shared; streams belong to one thread.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "teralith_common/file_slice.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_sstable/sstable_writer.hpp"
#include "teralith_sstable/value.hpp"

namespace teralith::sstable {

class SSTableIndex;
class DeltaReader;

struct KeyBound {
  enum class Kind : uint8_t { Unbounded, Included, Excluded };
  Kind kind = Kind::Unbounded;
  std::vector<uint8_t> key;
};

struct OrdBound {
  KeyBound::Kind kind = KeyBound::Kind::Unbounded;
  uint64_t ord = 0;
  friend bool operator==(const OrdBound&, const OrdBound&) = default;
};

class SSTableStreamer;
class SSTableStreamerBuilder;

class Dictionary {
 public:
  static common::IoResult<Dictionary> open(const common::FileSlice& slice, ValueKind kind = ValueKind::Empty);
  static common::IoResult<Dictionary> from_bytes(common::HeldBytes bytes, ValueKind kind = ValueKind::Empty);
  // A table without keys.
  static Dictionary empty(ValueKind kind = ValueKind::Empty);

  uint64_t key_count() const { return key_count_; }
  ValueKind value_kind() const { return kind_; }

  SSTableStreamerBuilder stream_builder() const;
  SSTableStreamerBuilder keys_with_prefix(std::span<const uint8_t> prefix) const;
  SSTableStreamerBuilder range(std::optional<std::vector<uint8_t>> lower_inclusive,
                               std::optional<std::vector<uint8_t>> upper_exclusive) const;

  struct OrdinalLookup {
    bool found = false;
    uint64_t ord = 0;  // the key's ordinal, or the ordinal the next greater key has
  };
  common::IoResult<OrdinalLookup> ordinal_of_key(std::span<const uint8_t> key) const;
  // The key of ordinal `ord` into `key`; false when ord >= key_count.
  common::IoResult<bool> ord_to_term(uint64_t ord, std::vector<uint8_t>& key) const;
  common::IoResult<std::pair<OrdBound, OrdBound>> ord_bounds_for_key_bounds(const KeyBound& lower,
                                                                            const KeyBound& upper) const;

  // A reader over the blocks that may hold keys of [lower, upper).
  common::IoResult<DeltaReader> delta_reader_for_key_range(const std::vector<uint8_t>* lower,
                                                           const std::vector<uint8_t>* upper) const;
  std::optional<BlockAddr> block_with_key(std::span<const uint8_t> key) const;

 private:
  Dictionary(common::FileSlice blocks, std::shared_ptr<const SSTableIndex> index, uint64_t key_count, ValueKind kind)
      : blocks_(std::move(blocks)), index_(std::move(index)), key_count_(key_count), kind_(kind) {}
  common::IoResult<DeltaReader> delta_reader_for_block(const BlockAddr& addr) const;
  common::IoResult<DeltaReader> delta_reader_between(uint64_t start, uint64_t end) const;

  common::FileSlice blocks_;
  std::shared_ptr<const SSTableIndex> index_;
  uint64_t key_count_ = 0;
  ValueKind kind_ = ValueKind::Empty;
};

// Reads the blocks of a byte run: one block's payload at a time, then its values and
// key deltas, rebuilding each key.
class DeltaReader {
 public:
  DeltaReader(common::HeldBytes data, ValueKind kind);
  DeltaReader(DeltaReader&&) noexcept;
  DeltaReader& operator=(DeltaReader&&) noexcept;
  ~DeltaReader();

  // Moves to the next key: true, false at the end of the run, or the error of a damaged
  // block (after which the reader stays at its end).
  common::IoResult<bool> advance();
  std::span<const uint8_t> key() const;
  // Position of the current key within its block.
  size_t key_index() const;
  // The current key's value in a Range table.
  common::ByteRange range_value() const;
  // The block addresses of a version-2 index block (internal use).
  const std::vector<BlockAddr>& index_values() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

class SSTableStreamer {
 public:
  // Moves to the next key of the range; false once the range is exhausted; an error for a
  // damaged table.
  common::IoResult<bool> advance();
  std::span<const uint8_t> key() const { return reader_.key(); }
  uint64_t ordinal() const { return *ord_; }
  common::ByteRange value() const { return reader_.range_value(); }

 private:
  friend class SSTableStreamerBuilder;
  SSTableStreamer(DeltaReader reader, std::optional<uint64_t> ord, std::optional<std::vector<uint8_t>> lower,
                  std::optional<std::vector<uint8_t>> upper)
      : reader_(std::move(reader)), ord_(ord), lower_(std::move(lower)), upper_(std::move(upper)) {}
  DeltaReader reader_;
  std::optional<uint64_t> ord_;
  std::optional<std::vector<uint8_t>> lower_;
  std::optional<std::vector<uint8_t>> upper_;
};

class SSTableStreamerBuilder {
 public:
  explicit SSTableStreamerBuilder(const Dictionary& dict) : dict_(&dict) {}
  SSTableStreamerBuilder& lower_bound_inclusive(std::span<const uint8_t> key) {
    lower_.emplace(key.begin(), key.end());
    return *this;
  }
  SSTableStreamerBuilder& upper_bound_exclusive(std::span<const uint8_t> key) {
    upper_.emplace(key.begin(), key.end());
    return *this;
  }
  // REQUIRES: the dictionary outlives the stream's opening (the stream keeps its bytes).
  common::IoResult<SSTableStreamer> open_stream() const;

 private:
  friend class Dictionary;
  const Dictionary* dict_;
  std::optional<std::vector<uint8_t>> lower_;
  std::optional<std::vector<uint8_t>> upper_;
};

}  // namespace teralith::sstable
