// Composite file: one section per (field, idx) key, the sections back to back, and a
// table at the end mapping each key to its byte range.
//
// Body layout (the bytes before the footer):
//   sections        the bytes of every section, in the order they were begun, no gaps
//   table           VInt k; then k entries of
//                     VInt  start offset minus the previous entry's (the first minus 0)
//                     u32   field, little-endian
//                     VInt  idx
//   table length    u32 little-endian: T
// Section i is [start_i, start_(i+1)); the last one ends where the table begins.
// A composite file closed with no section has the body 80 01 00 00 00.
//
// Thread safety: a CompositeWrite belongs to the one thread writing the segment; a
// CompositeFile is immutable after open and may be read from any number of threads.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "teralith_common/counting_writer.hpp"
#include "teralith_common/file_slice.hpp"
#include "teralith_common/io_error.hpp"

namespace teralith {

struct SectionKey {
  uint32_t field = 0;  // the field's number in the schema
  uint64_t idx = 0;
  friend bool operator==(const SectionKey&, const SectionKey&) = default;
};

struct SectionKeyHash {
  size_t operator()(const SectionKey& key) const {
    return std::hash<uint64_t>()(key.idx * 0x9E3779B97F4A7C15ULL ^ key.field);
  }
};

class CompositeWrite {
 public:
  // `file` is the file's writer (buffered, with footer, as the managed directory opens it).
  explicit CompositeWrite(std::unique_ptr<common::TerminatingWrite> file);

  // Begins the section (field, 0) and returns the writer for its bytes.
  common::CountingWriter& for_field(uint32_t field) { return for_field_with_idx(field, 0); }
  // Begins the section (field, idx). REQUIRES: the key was not begun before (stops the
  // program otherwise) and close() was not called.
  common::CountingWriter& for_field_with_idx(uint32_t field, uint64_t idx);

  // Appends the table and its length, then terminates the file (which appends the
  // footer). REQUIRES: called once; no section may be written afterwards.
  common::IoResult<void> close();

 private:
  common::CountingWriter write_;
  std::vector<std::pair<SectionKey, uint64_t>> offsets_;
  bool closed_ = false;
};

class CompositeFile {
 public:
  // The empty composite file: no sections.
  CompositeFile() = default;
  static CompositeFile empty() { return CompositeFile(); }

  // Opens the body of a composite file (footer already removed). Damaged tables give an
  // I/O error, never a partial file: a VInt cut off by the end of the table is invalid
  // data ("Reach end of buffer while reading VInt"); a field cut off, or a table length
  // longer than the body, is unexpected end of file ("failed to fill whole buffer"); a
  // section that runs past the table is invalid data.
  static common::IoResult<CompositeFile> open(const common::FileSlice& body);

  // The section (field, 0), or none when the file has no such section.
  std::optional<common::FileSlice> open_read(uint32_t field) const { return open_read_with_idx(field, 0); }
  std::optional<common::FileSlice> open_read_with_idx(uint32_t field, uint64_t idx) const;

  size_t num_sections() const { return ranges_.size(); }

 private:
  common::FileSlice data_;
  std::unordered_map<SectionKey, common::ByteRange, SectionKeyHash> ranges_;
};

}  // namespace teralith
