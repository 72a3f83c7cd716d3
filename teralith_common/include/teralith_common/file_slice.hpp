// FileHandle: anything that hands out byte ranges of a file. FileSlice: a byte range
// [start, end) over a shared FileHandle.
//
// Readers open a file as one FileSlice, cut it into sub-slices (footer, sections, blocks)
// without touching the storage, and read bytes only when they need them; in-memory and
// memory-mapped handles return views (HeldBytes), never copies.
//
// Slicing bounds are preconditions of the caller: a bound outside the slice stops the
// program with one of the assertion texts below. Code that cuts slices out of file
// contents checks the lengths it read from the file first.
//
// Thread safety: FileSlice values and every FileHandle are shared between threads freely.

#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "heldbytes/held_bytes.hpp"
#include "teralith_common/io_error.hpp"

namespace teralith::common {

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

class HasLen {
 public:
  virtual ~HasLen() = default;
  virtual uint64_t len() const = 0;
  bool is_empty() const { return len() == 0; }
};

class FileHandle : public HasLen {
 public:
  virtual std::string debug(bool hex = false) const = 0;
  // The bytes of [range.start, range.end) of the file.
  virtual IoResult<heldbytes::HeldBytes> read_bytes(ByteRange range) const = 0;
  // The same result, delivered through a future (already complete for in-memory files).
  virtual std::future<IoResult<heldbytes::HeldBytes>> read_bytes_async(ByteRange range) const;
};

// HeldBytes as a file: reading never fails; an out-of-range request stops the program.
class HeldBytesFile final : public FileHandle {
 public:
  explicit HeldBytesFile(heldbytes::HeldBytes bytes) : bytes_(std::move(bytes)) {}
  uint64_t len() const override { return bytes_.len(); }
  std::string debug(bool hex = false) const override { return bytes_.debug(hex); }
  IoResult<heldbytes::HeldBytes> read_bytes(ByteRange range) const override;
  const heldbytes::HeldBytes& bytes() const { return bytes_; }

 private:
  heldbytes::HeldBytes bytes_;
};

class FileSlice final : public FileHandle {
 public:
  // The empty slice over HeldBytes::empty().
  FileSlice();
  static FileSlice empty() { return FileSlice(); }
  // A slice over the whole handle.
  explicit FileSlice(std::shared_ptr<const FileHandle> handle);
  explicit FileSlice(heldbytes::HeldBytes bytes);
  explicit FileSlice(std::vector<uint8_t> bytes) : FileSlice(heldbytes::HeldBytes(std::move(bytes))) {}
  // REQUIRES: range.start <= range.end <= handle->len().
  FileSlice(std::shared_ptr<const FileHandle> handle, ByteRange range);

  uint64_t num_bytes() const { return range_.end >= range_.start ? range_.end - range_.start : 0; }
  uint64_t len() const override { return num_bytes(); }
  ByteRange range() const { return range_; }
  const std::shared_ptr<const FileHandle>& handle() const { return handle_; }

  // Sub-slices, relative to this slice's start. Bound failures stop the program with
  // "assertion failed: start <= orig_range.end", "assertion failed: end >= start" or
  // "assertion failed: end <= orig_range.end", checked in that order.
  FileSlice slice(ByteRange relative) const;
  FileSlice slice_from(uint64_t from) const;
  FileSlice slice_to(uint64_t to) const;
  std::pair<FileSlice, FileSlice> split(uint64_t mid) const;
  // The last n bytes. REQUIRES: n <= num_bytes().
  FileSlice slice_from_end(uint64_t n) const;
  // (all but the last n bytes, the last n bytes). REQUIRES: n <= num_bytes().
  std::pair<FileSlice, FileSlice> split_from_end(uint64_t n) const;

  // All bytes of this slice; the handle's I/O error unchanged.
  IoResult<heldbytes::HeldBytes> read_bytes() const;
  // The bytes of a relative range. REQUIRES: range.end <= num_bytes(), else stops with
  // "end of requested range exceeds the fileslice length ({} > {})".
  IoResult<heldbytes::HeldBytes> read_bytes_slice(ByteRange relative) const;

  // As a FileHandle: ranges relative to this slice.
  IoResult<heldbytes::HeldBytes> read_bytes(ByteRange relative) const override { return read_bytes_slice(relative); }
  std::future<IoResult<heldbytes::HeldBytes>> read_bytes_async(ByteRange relative) const override;

  // "FileSlice(<handle's debug>, 3..7)".
  std::string debug(bool hex = false) const override;

 private:
  FileSlice checked_sub(std::optional<uint64_t> from, std::optional<uint64_t> to) const;
  std::shared_ptr<const FileHandle> handle_;
  ByteRange range_;
};

}  // namespace teralith::common
