/*
 * Packs many sections into one file and finds them again by field and idx. CompositeWrite hands
 * out one shared counting writer and notes the offset at which each section begins; close then
 * appends a table of those offsets, followed by the table's length in the last four bytes.
 * CompositeFile::open works backwards from that length to the table and turns the starts into byte
 * ranges for open_read_with_idx. Sections lie back to back in the order requested, so a caller
 * must finish one before asking for the next.
 */
#include "teralith/directory/composite_file.hpp"

#include "heldbytes/panic.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/vint.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

using common::IoResult;
using common::VInt;

CompositeWrite::CompositeWrite(std::unique_ptr<common::TerminatingWrite> file) : write_(std::move(file)) {}

common::CountingWriter& CompositeWrite::for_field_with_idx(uint32_t field, uint64_t idx) {
  if (closed_) heldbytes::panic("composite file written after close");
  const SectionKey key{field, idx};
  for (const auto& [seen, offset] : offsets_) {
    if (seen == key) heldbytes::panic("assertion failed: !self.offsets.iter().any(|el| el.0 == file_addr)");
  }
  // Only the start is kept: a section ends where the next one starts, or at the table if it is the
  // last.
  offsets_.emplace_back(key, write_.written_bytes());
  return write_;
}

IoResult<void> CompositeWrite::close() {
  if (closed_) heldbytes::panic("composite file closed twice");
  closed_ = true;
  const uint64_t table_offset = write_.written_bytes();
  std::vector<uint8_t> table;
  VInt::serialize_into_vec(offsets_.size(), table);
  uint64_t previous = 0;
  for (const auto& [key, start] : offsets_) {
    // Starts are stored as gaps: sections at 0, 100 and 250 are written as 0, 100 and 150.
    VInt::serialize_into_vec(start - previous, table);
    common::append_le<uint32_t>(key.field, table);
    VInt::serialize_into_vec(key.idx, table);
    previous = start;
  }
  FW_TRY(write_.write_all(std::span<const uint8_t>(table)));
  // Taken before the length field is written, so it covers the table alone, as open expects.
  const uint64_t table_len = write_.written_bytes() - table_offset;
  FW_TRY(common::write_le<uint32_t>(static_cast<uint32_t>(table_len), write_));
  FW_TRY(write_.flush());
  return write_.terminate_ref();
}

IoResult<CompositeFile> CompositeFile::open(const common::FileSlice& body) {
  const uint64_t n = body.num_bytes();
  if (n < 4) return std::unexpected(common::unexpected_eof());
  auto len_bytes = FW_TRY(body.slice_from(n - 4).read_bytes());
  const uint64_t table_len = common::load_le<uint32_t>(len_bytes.as_span());
  if (table_len > n - 4) return std::unexpected(common::unexpected_eof());
  const uint64_t table_offset = n - 4 - table_len;
  auto table_bytes = FW_TRY(body.slice({table_offset, n - 4}).read_bytes());

  std::span<const uint8_t> table = table_bytes.as_span();
  const uint64_t count = FW_TRY(VInt::deserialize(table));
  std::vector<std::pair<SectionKey, uint64_t>> entries;
  uint64_t offset = 0;
  // Each entry takes at least 6 bytes, so a huge count runs out of table quickly.
  for (uint64_t i = 0; i < count; ++i) {
    auto delta = FW_TRY(VInt::deserialize(table));
    auto field = FW_TRY(common::read_le<uint32_t>(table));
    auto idx = FW_TRY(VInt::deserialize(table));
    // offset stays at or below table_offset, so this subtraction cannot wrap, whereas a test on
    // offset + delta could.
    if (delta > table_offset - offset) {
      return std::unexpected(common::invalid_data("Composite file section starts past the section table"));
    }
    offset += delta;
    entries.emplace_back(SectionKey{field, idx}, offset);
  }

  CompositeFile file;
  for (size_t i = 0; i < entries.size(); ++i) {
    // With starts 0, 100 and 250 and the table at 400, the ranges are 0..100, 100..250 and
    // 250..400.
    const uint64_t end = i + 1 < entries.size() ? entries[i + 1].second : table_offset;
    file.ranges_[entries[i].first] = common::ByteRange{entries[i].second, end};
  }
  file.data_ = body.slice_to(table_offset);
  return file;
}

// An unknown key gives nullopt, while a known section without bytes gives an empty slice.
std::optional<common::FileSlice> CompositeFile::open_read_with_idx(uint32_t field, uint64_t idx) const {
  auto it = ranges_.find(SectionKey{field, idx});
  if (it == ranges_.end()) return std::nullopt;
  return data_.slice(it->second);
}

}  // namespace teralith
