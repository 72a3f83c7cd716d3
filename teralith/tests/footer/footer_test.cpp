/*
 * Checks how a footer is written behind a body and how it is split off again. `footed` sends a
 * body through a FooterProxy into a byte vector, while `with_tail` builds just the end of a file
 * from given JSON, so odd or broken footers can be made by hand. Both results go to
 * Footer::extract_footer, which returns the footer with a slice of the body, or an error. The
 * layout is body, JSON, JSON length, magic number, the last two as four little-endian bytes each.
 */
#include "teralith/directory/footer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "support/damage.hpp"
#include "teralith_common/binary_serializable.hpp"

namespace teralith {
namespace {

using Bytes = std::vector<uint8_t>;
using common::FileSlice;
using common::IoErrorKind;
using common::VecWriter;

// The writer fills `out` by reference, so `out` must outlive the proxy. `chunk` must not be zero,
// or the loop would never advance on a body with bytes in it. An empty body skips the loop and
// yields a footer alone.
Bytes footed(const Bytes& body, size_t chunk = 1000) {
  Bytes out;
  auto proxy = std::make_unique<FooterProxy>(std::make_unique<VecWriter>(out));
  for (size_t i = 0; i < body.size(); i += chunk) {
    EXPECT_TRUE(proxy->write_all(std::span<const uint8_t>(body).subspan(i, std::min(chunk, body.size() - i))));
  }
  // Terminating is what appends the footer; a proxy that is merely dropped leaves the bare body.
  EXPECT_TRUE(common::terminate(std::move(proxy)));
  return out;
}

// The length counts the JSON only, not the eight bytes that follow it, and includes blanks at the
// end of the text.
Bytes with_tail(std::string_view json, uint32_t magic = kFooterMagic) {
  Bytes out(json.begin(), json.end());
  common::append_le<uint32_t>(static_cast<uint32_t>(json.size()), out);
  common::append_le<uint32_t>(magic, out);
  return out;
}

TEST(Footer, EmptyBodyGivesThe85ByteFile) {
  const Bytes file = footed({});
  const std::string json = R"({"version":{"major":0,"minor":26,"patch":0,"index_format_version":7},"crc":0})";
  ASSERT_EQ(json.size(), 77u);
  Bytes expected(json.begin(), json.end());
  // 77 is the JSON length and 0x0539 the magic number, both with the low byte first: 77 + 4 + 4
  // gives 85 bytes.
  for (uint8_t b : {77, 0, 0, 0, 0x39, 0x05, 0, 0}) expected.push_back(b);
  EXPECT_EQ(file, expected);
  EXPECT_EQ(file.size(), 85u);
}

TEST(Footer, CrcCoversExactlyTheBodyWrittenInPieces) {
  std::mt19937 rng(11);
  Bytes body(10000);
  for (auto& b : body) b = static_cast<uint8_t>(rng());
  // Pieces of 7 bytes make 1428 full writes and a last one of 4, so the checksum has to carry over
  // from write to write.
  const Bytes file = footed(body, 7);
  auto [footer, rest] = Footer::extract_footer(FileSlice(file)).value();
  EXPECT_EQ(footer.crc, static_cast<uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size()))));
  EXPECT_EQ(footer.version, kVersion);
  auto read = rest.read_bytes().value();
  EXPECT_EQ(Bytes(read.begin(), read.end()), body);
}

TEST(Footer, ShortAndDamagedFilesAreRefusedByTheirCheck) {
  struct Case {
    Bytes file;
    IoErrorKind kind;
    std::string message_start;
  };
  Bytes bad_magic = footed({1, 2});
  // The last byte is the highest one of the magic number, so 0x00000539 becomes 0x01000539 while
  // the length and the JSON stay intact.
  bad_magic.back() = 1;
  // The table also fixes the order of checks. 0xC351 is 50001, one over the limit, and that error
  // wins although the file is also far too short. 0xC350 is 50000, which passes the limit and then
  // fails because 50000 + 8 bytes are needed.
  const Case cases[] = {
      {{}, IoErrorKind::UnexpectedEof, "File corrupted. The file is smaller than 4 bytes (len=0)."},
      {{1, 2, 3}, IoErrorKind::UnexpectedEof, "File corrupted. The file is smaller than 4 bytes (len=3)."},
      {{1, 2, 3, 4, 5, 6, 7}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {bad_magic, IoErrorKind::InvalidData,
       "Footer magic byte mismatch. File corrupted or index was created using old an teralith version which is not "
       "supported anymore. Please use teralith 0.15 or above to recreate the index."},
      {{0x51, 0xC3, 0, 0, 0x39, 5, 0, 0}, IoErrorKind::InvalidData,
       "Footer seems invalid as it suggests a footer len of 50001. File is corrupted, or the index was created with a "
       "different & old version of teralith."},
      {{0x50, 0xC3, 0, 0, 0x39, 5, 0, 0}, IoErrorKind::UnexpectedEof,
       "File corrupted. The file is smaller than it's footer bytes (len=50008)."},
      {with_tail(""), IoErrorKind::UnexpectedEof, "EOF while parsing"},
      {with_tail(R"({"version":{"major":0,"minor":1,"patch":0,"index_format_version":7}})"), IoErrorKind::InvalidData,
       "missing field `crc`"},
      {with_tail(R"({"crc":1,"crc":2,"version":{"major":0,"minor":1,"patch":0,"index_format_version":7}})"),
       IoErrorKind::InvalidData, "duplicate field `crc`"},
      {with_tail(R"({"crc":1 x})"), IoErrorKind::InvalidData, ""},
  };
  for (const Case& c : cases) {
    auto r = Footer::extract_footer(FileSlice(c.file));
    ASSERT_FALSE(r) << c.message_start;
    EXPECT_EQ(r.error().kind(), c.kind) << c.message_start;
    // An empty expected start matches whatever the message is, so the last case pins only the
    // error kind.
    EXPECT_TRUE(r.error().message().starts_with(c.message_start)) << r.error().message();
  }
}

TEST(Footer, ToleratesKeyOrderUnknownKeysAndTrailingBlanks) {
  Bytes file = {'b', 'o', 'd', 'y'};
  const Bytes tail =
      with_tail(R"({"extra":[1,{"a":null}],"crc":5,"version":{"index_format_version":4,"patch":9,"minor":1,"major":3,"x":1}}  )");
  file.insert(file.end(), tail.begin(), tail.end());
  auto [footer, body] = Footer::extract_footer(FileSlice(file)).value();
  EXPECT_EQ(footer.crc, 5u);
  EXPECT_EQ(footer.version, (Version{3, 1, 9, 4}));
  EXPECT_EQ(body.num_bytes(), 4u);
}

TEST(Footer, CompatibilityDependsOnlyOnTheIndexFormat) {
  // 3 and 8 lie just outside the accepted formats 4 to 7; the 9s in the other version parts must
  // not matter.
  for (uint32_t format : {3u, 4u, 5u, 6u, 7u, 8u}) {
    EXPECT_EQ((Footer{Version{9, 9, 9, format}, 0}).is_compatible(), format >= 4 && format <= 7) << format;
  }
}

TEST(Footer, FooterLengthAtTheLimitPassesTheLengthCheck) {
  // 50000 bytes of JSON: a blank-padded footer is read fine.
  std::string json = R"({"version":{"major":0,"minor":26,"patch":0,"index_format_version":7},"crc":0})";
  // The padding counts as part of the JSON, so the length field reads exactly 50000 and no byte is
  // left for the body.
  json.resize(50000, ' ');
  auto r = Footer::extract_footer(FileSlice(with_tail(json)));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->second.num_bytes(), 0u);
}

TEST(Footer, TruncatedAndBitFlippedFilesGiveErrorsOrAValidBody) {
  const Bytes file = footed({'a', 'b', 'c'});
  // A damaged copy may still be accepted, so the check asks only that the body is no longer than
  // the file and that reading it returns.
  auto check = [](const Bytes& damaged) {
    auto r = Footer::extract_footer(FileSlice(damaged));
    if (r) {
      EXPECT_LE(r->second.num_bytes(), damaged.size());
      (void)r->second.read_bytes();
    }
  };
  testing::for_each_damaged_copy(file, check);
}

TEST(FooterProxy, DroppedWithoutTerminateLeavesNoFooter) {
  Bytes out;
  {
    FooterProxy proxy(std::make_unique<VecWriter>(out));
    ASSERT_TRUE(proxy.write_all(std::string_view("abc")));
  }
  EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));
  EXPECT_FALSE(Footer::extract_footer(FileSlice(out)));
}

TEST(FooterProxyDeathTest, WritingAfterTerminateStops) {
  Bytes out;
  FooterProxy proxy(std::make_unique<VecWriter>(out));
  // `terminate_ref` finishes the proxy in place, whereas common::terminate takes it away, so here
  // an object remains on which a late write can be tried.
  ASSERT_TRUE(proxy.terminate_ref());
  EXPECT_DEATH((void)proxy.write_all(std::string_view("x")), "");
}

}  // namespace
}  // namespace teralith
