/*
 * Appends a versioned, checksummed footer to files and splits it off again on reading. A file ends
 * with its body, the footer as JSON, the JSON's length and a magic number, the last two as
 * little-endian 32-bit values. FooterProxy sits in front of a file writer, updates a CRC as body
 * bytes pass through, and writes the footer when terminated. Footer::extract_footer goes the other
 * way, from the fixed-size tail to the JSON and then to the body slice. Checking the version with
 * is_compatible is left to the caller.
 */
#include "teralith/directory/footer.hpp"

#include "heldbytes/panic.hpp"
#include "strict_json/json.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

using common::IoError;
using common::IoErrorKind;
using common::IoResult;

constexpr size_t kFooterTail = 8;  // JSON length + magic

std::expected<Version, strict_json::Error> read_version(const strict_json::Value& v) {
  static constexpr strict_json::Field kFields[] = {{"major"}, {"minor"}, {"patch"}, {"index_format_version"}};
  Version version;
  // The callback gets a field's index in kFields, so this array must keep the same order: index 2
  // is "patch" in both.
  uint32_t* slots[] = {&version.major, &version.minor, &version.patch, &version.index_format_version};
  // Unknown fields are ignored, so a footer with extra fields can still be read.
  FW_TRY(strict_json::read_record(v, "struct Version", kFields, strict_json::UnknownFields::Ignore,
                                  strict_json::ArrayForm::Refuse,
                                  [&](size_t i, const strict_json::Value& value) -> std::expected<void, strict_json::Error> {
                                    *slots[i] = FW_TRY(strict_json::read_u32(value));
                                    return {};
                                  }));
  return version;
}

std::expected<Footer, strict_json::Error> read_footer(const strict_json::Value& v) {
  static constexpr strict_json::Field kFields[] = {{"version"}, {"crc"}};
  Footer footer;
  FW_TRY(strict_json::read_record(
    v, "struct Footer", kFields, strict_json::UnknownFields::Ignore, strict_json::ArrayForm::Refuse,
    [&](size_t i, const strict_json::Value& value) -> std::expected<void, strict_json::Error> {
      if (i == 0) {
        footer.version = FW_TRY(read_version(value));
      } else {
        footer.crc = FW_TRY(strict_json::read_u32(value));
      }
      return {};
    }));
  return footer;
}

// A JSON text that stops early is an unexpected end of file; every other JSON failure
// is invalid data.
IoError json_error(const strict_json::Error& error) {
  // The kind is chosen from the parser's message text, so rewording that message would turn
  // truncated JSON into InvalidData.
  const bool eof = error.message.starts_with("EOF while parsing");
  return IoError(eof ? IoErrorKind::UnexpectedEof : IoErrorKind::InvalidData, error.to_string());
}

}  // namespace

// The key names must match those in read_version and read_footer, which read this text back.
std::string Footer::to_json() const {
  strict_json::Value v = strict_json::Value::object();
  strict_json::Value ver = strict_json::Value::object();
  ver.set("major", strict_json::Value::uint(version.major));
  ver.set("minor", strict_json::Value::uint(version.minor));
  ver.set("patch", strict_json::Value::uint(version.patch));
  ver.set("index_format_version", strict_json::Value::uint(version.index_format_version));
  v.set("version", std::move(ver));
  v.set("crc", strict_json::Value::uint(crc));
  return strict_json::write_compact(v);
}

std::vector<uint8_t> Footer::to_bytes() const {
  const std::string json = to_json();
  std::vector<uint8_t> out;
  out.reserve(128);
  out.insert(out.end(), json.begin(), json.end());
  // The length counts the JSON alone, without the eight tail bytes; extract_footer adds those
  // itself.
  common::append_le<uint32_t>(static_cast<uint32_t>(json.size()), out);
  common::append_le<uint32_t>(kFooterMagic, out);
  return out;
}

bool Footer::is_compatible() const {
  // Both bounds are inclusive, and only the index format counts: major, minor and patch play no
  // part.
  return version.index_format_version >= kOldestReadableIndexFormat &&
         version.index_format_version <= kIndexFormatVersion;
}

IoResult<std::pair<Footer, common::FileSlice>> Footer::extract_footer(const common::FileSlice& file) {
  const uint64_t n = file.num_bytes();
  if (n < 4) {
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "File corrupted. The file is smaller than 4 bytes (len=" +
                                                                   std::to_string(n) + ")."));
  }
  if (n < kFooterTail) return std::unexpected(common::unexpected_eof());
  // The tail has a fixed size, so it can be read before the JSON's length is known.
  auto tail = FW_TRY(file.slice_from(n - kFooterTail).read_bytes());
  const uint32_t json_len = common::load_le<uint32_t>(tail.as_span());
  const uint32_t magic = common::load_le<uint32_t>(tail.as_span().subspan(4));
  if (magic != kFooterMagic) {
    return std::unexpected(common::invalid_data(
        "Footer magic byte mismatch. File corrupted or index was created using old an teralith version which is not "
        "supported anymore. Please use teralith 0.15 or above to recreate the index."));
  }
  // Checked before the JSON is read, so a corrupt length cannot cause a huge read.
  if (json_len > kMaxFooterJsonLen) {
    return std::unexpected(common::invalid_data("Footer seems invalid as it suggests a footer len of " +
                                                std::to_string(json_len) +
                                                ". File is corrupted, or the index was created with a different & old "
                                                "version of teralith."));
  }
  // Added in 64 bits, so a large json_len cannot wrap. For a file of 1098 bytes with 90 bytes of
  // JSON, total is 98: the body is 0..1000, the JSON 1000..1090 and the tail 1090..1098.
  const uint64_t total = uint64_t{json_len} + kFooterTail;
  if (n < total) {
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof,
                                   "File corrupted. The file is smaller than it's footer bytes (len=" +
                                       std::to_string(total) + ")."));
  }
  auto json_bytes = FW_TRY(file.slice({n - total, n - kFooterTail}).read_bytes());
  auto value = strict_json::parse(json_bytes.as_string_view());
  if (!value) return std::unexpected(json_error(value.error()));
  auto footer = read_footer(*value);
  if (!footer) return std::unexpected(json_error(footer.error()));
  return std::pair<Footer, common::FileSlice>{*footer, file.slice_to(n - total)};
}

common::IoResult<size_t> FooterProxy::write(std::span<const uint8_t> bytes) {
  if (!crc_ || !writer_) heldbytes::panic("Use after flush or terminate");
  auto written = writer_->write(bytes);
  // The inner writer may take fewer bytes than offered, and only those it took enter the CRC. If
  // 60 of 100 are accepted, the caller offers the other 40 again, and they are counted then.
  if (written) *crc_ = crc32_update(*crc_, bytes.first(std::min(*written, bytes.size())));
  return written;
}

common::IoResult<void> FooterProxy::flush() {
  if (!writer_) heldbytes::panic("Use after flush or terminate");
  return writer_->flush();
}

common::IoResult<void> FooterProxy::terminate_ref() {
  if (!crc_ || !writer_) heldbytes::panic("Use after flush or terminate");
  const Footer footer = Footer::with_crc(*crc_);
  // Both members are cleared before anything can fail, so even after a failed footer write a later
  // write or terminate_ref panics instead of adding bytes behind the footer.
  crc_.reset();
  auto writer = std::move(writer_);
  // The footer goes straight to the inner writer: it is not part of the checksummed body.
  FW_TRY(writer->write_all(std::span<const uint8_t>(footer.to_bytes())));
  return common::terminate(std::move(writer));
}

}  // namespace teralith
