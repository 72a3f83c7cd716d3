/*
 * Opens columnar data from its end and turns entries of the column table into handles. The last
 * bytes give the size of the table, the table maps each key (name, zero byte, type code) to a byte
 * range, and handle() checks both parts before slicing the column data. Single lookups and full
 * listings stream the same table and share that check.
 */
#include "teralith_columnar/columnar/reader.hpp"

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"
#include "utf8/utf8.hpp"
#include "teralith_columnar/columnar/format_version.hpp"

namespace teralith::columnar {

using common::IoResult;

// The version sits in the first four bytes, little-endian, and the magic follows from the fifth.
std::optional<uint32_t> format_version::parse_footer(std::span<const uint8_t, 8> bytes) {
  const uint32_t version = common::load_le<uint32_t>(bytes);
  if ((version != 1 && version != 2) || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin() + 4)) return std::nullopt;
  return version;
}

namespace {

// Eight bytes of table length, four of row count and eight of footer.
constexpr uint64_t kTrailerLen = 20;

common::IoError invalid() { return common::invalid_data("Invalid data"); }

}  // namespace

IoResult<ColumnarReader> ColumnarReader::open_inner(const common::FileSlice& body) {
  if (body.num_bytes() < kTrailerLen) return std::unexpected(invalid());
  auto [rest, trailer_slice] = body.split_from_end(kTrailerLen);
  const heldbytes::HeldBytes trailer = FW_TRY(trailer_slice.read_bytes());
  const std::span<const uint8_t> t = trailer.as_span();
  const uint64_t table_len = common::load_le<uint64_t>(t);
  const uint32_t num_rows = common::load_le<uint32_t>(t.subspan(8));
  const auto version = format_version::parse_footer(t.subspan<12, 8>());
  if (!version) return std::unexpected(invalid());
  // Checked before the split, so that no more bytes are cut off than are left in front of the
  // trailer.
  if (table_len > rest.num_bytes()) return std::unexpected(invalid());
  auto [data, table_slice] = rest.split_from_end(table_len);
  auto table = FW_TRY(sstable::Dictionary::open(table_slice, sstable::ValueKind::Range));
  return ColumnarReader(std::make_shared<const sstable::Dictionary>(std::move(table)), std::move(data), num_rows,
                        *version);
}

IoResult<DynamicColumnHandle> ColumnarReader::handle(std::span<const uint8_t> key, common::ByteRange range) const {
  // Also protects key.back() below, which is undefined on an empty span.
  if (key.empty()) return std::unexpected(common::invalid_data("Empty column name."));
  const auto type = column_type_from_code(key.back());
  if (!type) return std::unexpected(common::invalid_data("Unknown column code `" + std::to_string(key.back()) + "`"));
  // The range counts from the start of the column data, and both ends come from the file, so
  // neither order nor size can be assumed.
  if (range.start > range.end || range.end > column_data_.num_bytes()) {
    return std::unexpected(common::invalid_data("column byte range outside the column data"));
  }
  return DynamicColumnHandle(column_data_.slice(range), *type, format_version_);
}

// One name may have several columns, one per type code. For "ab" the bounds are "ab" plus 0 and
// "ab" plus 1: the keys of "ab" lie between them, while those of "abc" sort after the upper one.
IoResult<std::vector<DynamicColumnHandle>> ColumnarReader::read_columns(std::string_view name) const {
  std::vector<uint8_t> lower(name.begin(), name.end());
  lower.push_back(0x00);
  std::vector<uint8_t> upper(name.begin(), name.end());
  upper.push_back(0x01);
  const sstable::SSTableStreamerBuilder builder = column_table_->range(lower, upper);
  auto stream = FW_TRY(builder.open_stream());
  std::vector<DynamicColumnHandle> out;
  while (true) {
    const bool more = FW_TRY(stream.advance());
    if (!more) break;
    DynamicColumnHandle h = FW_TRY(handle(stream.key(), stream.value()));
    out.push_back(std::move(h));
  }
  return out;
}

IoResult<std::vector<std::pair<std::string, DynamicColumnHandle>>> ColumnarReader::iter_columns_raw() const {
  const sstable::SSTableStreamerBuilder builder = column_table_->stream_builder();
  auto stream = FW_TRY(builder.open_stream());
  std::vector<std::pair<std::string, DynamicColumnHandle>> out;
  while (true) {
    const bool more = FW_TRY(stream.advance());
    if (!more) break;
    const std::span<const uint8_t> key = stream.key();
    // A key needs at least the zero byte and the type code; with just these two the name is empty,
    // which is accepted.
    if (key.size() < 2) return std::unexpected(common::invalid_data("Empty column name."));
    DynamicColumnHandle h = FW_TRY(handle(key, stream.value()));
    out.emplace_back(std::string(reinterpret_cast<const char*>(key.data()), key.size() - 2), std::move(h));
  }
  return out;
}

// Invalid UTF-8 is replaced, so two distinct names can come out equal. Code that must tell them
// apart, such as the merge, uses the raw listing.
IoResult<std::vector<std::pair<std::string, DynamicColumnHandle>>> ColumnarReader::iter_columns() const {
  auto columns = FW_TRY(iter_columns_raw());
  for (auto& [name, handle] : columns) name = utf8::to_lossy(name);
  return columns;
}

}  // namespace teralith::columnar
