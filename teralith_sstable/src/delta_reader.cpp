// Reading blocks and key deltas (layout in sstable_writer.hpp), checking every length
// against the bytes that are there.

#include <zstd.h>

#include <cstring>

#include "sstable_index.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_sstable/dictionary.hpp"
#include "teralith_sstable/leb128.hpp"

namespace teralith::sstable {

using common::IoError;
using common::IoErrorKind;
using common::IoResult;

namespace {

// No block of a table we write comes near this (a block closes after 4,000 bytes of key
// deltas; a key is at most 65,535 bytes); a frame that claims more is damaged, and
// trusting its claim would let a file make us allocate without bound.
constexpr uint64_t kMaxBlockPayload = 16u << 20;
// Room given to a frame that does not state its content size; zstd reports an error when the
// output does not fit.
constexpr uint64_t kUnknownSizeCapacity = 1u << 20;

}  // namespace

// Holds the unread bytes of the run and the one block now decoded. The cursor first passes the
// values section and then moves over one key delta per advance, so cursor == payload.size() means
// the next block is due.
struct DeltaReader::State {
  common::HeldBytes data;
  ValueKind kind;
  std::vector<uint8_t> payload;
  size_t cursor = 0;
  // Kept from one advance to the next, because a delta gives only the number of bytes to keep from
  // the previous key.
  std::vector<uint8_t> key;
  size_t key_index = 0;
  std::vector<common::ByteRange> ranges;
  std::vector<BlockAddr> index_values;

  IoResult<bool> read_block();
  IoResult<void> decompress(std::span<const uint8_t> frame);
  IoResult<void> load_values();
  IoResult<bool> advance();
};

IoResult<void> DeltaReader::State::decompress(std::span<const uint8_t> frame) {
  const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (size == ZSTD_CONTENTSIZE_ERROR) return std::unexpected(IoError(IoErrorKind::Other, "Unknown frame descriptor"));
  const uint64_t capacity = size == ZSTD_CONTENTSIZE_UNKNOWN ? kUnknownSizeCapacity : size;
  // The claimed size comes from the file, so it is checked before the buffer is allocated.
  if (capacity > kMaxBlockPayload) return std::unexpected(sstable_corruption());
  payload.resize(capacity);
  const size_t got = ZSTD_decompress(payload.data(), payload.size(), frame.data(), frame.size());
  if (ZSTD_isError(got)) return std::unexpected(IoError(IoErrorKind::Other, ZSTD_getErrorName(got)));
  // The stated or assumed capacity may exceed the output, and advance takes the payload's size as
  // the end of the block.
  payload.resize(got);
  return {};
}

IoResult<bool> DeltaReader::State::read_block() {
  payload.clear();
  cursor = 0;
  if (data.is_empty()) return false;
  if (data.len() < 4) return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "failed to read block_len"));
  const uint32_t len = common::load_le<uint32_t>(data.as_span());
  data.advance(4);
  // The length counts the flag byte, so a block with a payload has at least 2; the end marker has
  // 0. Dropping the remaining bytes keeps later calls at the end of the run.
  if (len < 2) {
    data = common::HeldBytes();
    return false;
  }
  if (data.len() < len) {
    data = common::HeldBytes();
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "failed to read block content"));
  }
  const uint8_t flag = data[0];
  std::span<const uint8_t> stored = data.as_span().subspan(1, len - 1);
  data.advance(len);
  if (flag == 1) {
    if (auto r = decompress(stored); !r) {
      data = common::HeldBytes();
      return std::unexpected(r.error());
    }
  } else {
    payload.assign(stored.begin(), stored.end());
  }
  return true;
}

IoResult<void> DeltaReader::State::load_values() {
  ranges.clear();
  index_values.clear();
  const std::span<const uint8_t> p = payload;
  if (kind == ValueKind::Range) {
    if (cursor == p.size()) return {};
    const uint64_t count = Leb128::read_lenient(p, cursor);
    if (count == 0) return {};
    // Each boundary takes at least one byte, so a count far above the bytes left is damage.
    // Checking it first keeps the number of ranges within the payload's size.
    if (count - 1 > p.size() - cursor) return std::unexpected(sstable_corruption());
    uint64_t boundary = Leb128::read_lenient(p, cursor);
    // Each boundary ends one range and starts the next. The bytes 03 05 0A 07 hold three
    // boundaries, 5, 15 and 22, and give the ranges 5 to 15 and 15 to 22.
    for (uint64_t i = 1; i < count; ++i) {
      const uint64_t next = boundary + Leb128::read_lenient(p, cursor);
      ranges.push_back({boundary, next});
      boundary = next;
    }
  } else if (kind == ValueKind::BlockIndex) {
    if (cursor == p.size()) return {};
    const uint64_t count = Leb128::read_lenient(p, cursor);
    // Each address takes two numbers of at least one byte each, a length and an ordinal step.
    if (count > (p.size() - cursor) / 2) return std::unexpected(sstable_corruption());
    uint64_t start = cursor < p.size() ? Leb128::read_lenient(p, cursor) : 0;
    uint64_t ord = 0;
    // Starts and ordinals are running sums. The bytes 02 00 64 00 32 05 give one block from 0 to
    // 100 with first ordinal 0 and one from 100 to 150 with first ordinal 5.
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t len = Leb128::read_lenient(p, cursor);
      ord += Leb128::read_lenient(p, cursor);
      index_values.push_back(BlockAddr{start, start + len, ord});
      start += len;
    }
  }
  return {};
}

IoResult<bool> DeltaReader::State::advance() {
  if (cursor == payload.size()) {
    auto block = read_block();
    if (!block || !*block) return block;
    if (auto r = load_values(); !r) {
      data = common::HeldBytes();
      payload.clear();
      return std::unexpected(r.error());
    }
    key_index = 0;
  } else {
    ++key_index;
  }
  if (cursor == payload.size()) return false;
  const std::span<const uint8_t> p = payload;
  const uint8_t b = p[cursor++];
  // The low half is keep and the high half is add: after "apple", 0x23 keeps "app" and takes two
  // new bytes, so "ly" gives "apply".
  uint64_t keep = b & 0x0F, add = b >> 4;
  // As a short form, 0x01 would keep one byte and add none, which cannot give a key greater than
  // the previous one, so the value is free to announce the long form.
  if (b == 0x01) {
    keep = Leb128::read_lenient(p, cursor);
    add = Leb128::read_lenient(p, cursor);
  }
  // A table with values needs one for each key. Checking here lets range_value index its vector
  // without a test of its own.
  const bool values_ok = (kind == ValueKind::Empty) || (kind == ValueKind::Range && key_index < ranges.size()) ||
                         (kind == ValueKind::BlockIndex && key_index < index_values.size());
  // Comparing add with the bytes left, instead of adding it to the cursor, cannot overflow for a
  // huge damaged number. With data, payload and cursor all reset, the next advance returns false.
  if (keep > key.size() || add > p.size() - cursor || !values_ok) {
    data = common::HeldBytes();
    payload.clear();
    cursor = 0;
    return std::unexpected(sstable_corruption());
  }
  key.resize(keep);
  key.insert(key.end(), p.begin() + static_cast<ptrdiff_t>(cursor), p.begin() + static_cast<ptrdiff_t>(cursor + add));
  cursor += add;
  return true;
}

DeltaReader::DeltaReader(common::HeldBytes data, ValueKind kind) : s_(std::make_unique<State>()) {
  s_->data = std::move(data);
  s_->kind = kind;
}
DeltaReader::DeltaReader(DeltaReader&&) noexcept = default;
DeltaReader& DeltaReader::operator=(DeltaReader&&) noexcept = default;
// Defined here because State is incomplete in the header, and the unique_ptr needs the full type
// to destroy it.
DeltaReader::~DeltaReader() = default;

IoResult<bool> DeltaReader::advance() { return s_->advance(); }
// The view points into the buffer that the next advance rewrites, so a caller that needs the key
// for longer must copy it.
std::span<const uint8_t> DeltaReader::key() const { return s_->key; }
size_t DeltaReader::key_index() const { return s_->key_index; }
// Valid only in a Range table after an advance that returned true; the index is not checked here.
common::ByteRange DeltaReader::range_value() const { return s_->ranges[s_->key_index]; }
const std::vector<BlockAddr>& DeltaReader::index_values() const { return s_->index_values; }

}  // namespace teralith::sstable
