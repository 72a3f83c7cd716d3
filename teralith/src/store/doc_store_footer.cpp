/*
 * Writes and parses the fixed-size footer at the very end of a doc store: u32 version, u64 offset,
 * one compressor id byte and 15 zero bytes, 28 in all. StoreCompressor::close appends it after the
 * skip index, and StoreReader::open extracts it first, because only the footer tells where the
 * blocks stop and the skip index starts.
 */
#include "teralith/store/doc_store_footer.hpp"

#include <string>

#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"

namespace teralith {

void DocStoreFooter::serialize(std::vector<uint8_t>& out) const {
  common::append_le<uint32_t>(doc_store_version, out);
  common::append_le<uint64_t>(offset, out);
  out.push_back(static_cast<uint8_t>(compressor));
  out.insert(out.end(), 15, 0);
}

common::IoResult<std::pair<DocStoreFooter, common::FileSlice>> DocStoreFooter::extract(
    const common::FileSlice& body) {
  if (body.num_bytes() < SIZE_IN_BYTES) {
    return std::unexpected(common::IoError(
        common::IoErrorKind::UnexpectedEof,
        "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=" + std::to_string(body.num_bytes()) + ")."));
  }
  auto [rest, tail] = body.split_from_end(SIZE_IN_BYTES);
  const heldbytes::HeldBytes bytes = FW_TRY(tail.read_bytes());
  DocStoreFooter footer;
  footer.doc_store_version = common::load_le<uint32_t>(bytes.as_span());
  if (footer.doc_store_version != 1 && footer.doc_store_version != 2) {
    return std::unexpected(common::invalid_data("Invalid doc store version " + std::to_string(footer.doc_store_version)));
  }
  footer.offset = common::load_le<uint64_t>(bytes.as_span().subspan(4));
  const uint8_t id = bytes[12];
  // Checked before the cast, so that a damaged byte cannot become a Compressor value other than 0
  // or 1.
  if (id > 1) return std::unexpected(common::invalid_data("unknown compressor id " + std::to_string(id)));
  footer.compressor = static_cast<Compressor>(id);
  return std::pair{footer, rest};
}

}  // namespace teralith
