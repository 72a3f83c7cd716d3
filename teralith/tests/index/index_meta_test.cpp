/*
 * Pins the text of the index meta file and the way it is read. Golden tests compare the written
 * JSON byte for byte, and tables of hand-written texts show which other forms are accepted or
 * refused. The usual path is `put_meta` or save_metas into a RamDirectory, then load_metas, which
 * also registers the segments it reads in the inventory passed to it, then serialize to turn the
 * result back into comparable text. Further tests cover the order of durable steps, damaged files
 * and random values.
 */
#include "teralith/index/index_meta.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/damage.hpp"
#include "teralith/directory/ram_directory.hpp"
#include "teralith/schema/numeric_options.hpp"
#include "teralith/schema/text_options.hpp"

namespace teralith {
namespace {

// The golden texts and `kSchemaJson` spell out this one field, so a change here has to be made in
// them too.
Schema title_schema() {
  SchemaBuilder builder;
  builder.add_text_field("title", string_options());
  return std::move(builder).build();
}

// The closing newline belongs to the stored file; serialize returns the text without it, as the
// second golden text shows. The dedicated thread setting is absent because it is written only when
// it differs from its default.
const char* kEmptyIndexMeta = R"({
  "index_settings": {
    "docstore_compression": "lz4",
    "docstore_blocksize": 16384
  },
  "segments": [],
  "schema": [
    {
      "name": "title",
      "type": "text",
      "options": {
        "indexing": {
          "record": "basic",
          "fieldnorms": true,
          "tokenizer": "raw"
        },
        "stored": false,
        "fast": false
      }
    }
  ],
  "opstamp": 0
}
)";

std::string file_text(const RamDirectory& dir) {
  auto bytes = dir.atomic_read("meta.json").value();
  return std::string(bytes.begin(), bytes.end());
}

// Stores the text directly, bypassing save_metas, so that malformed content can be placed too.
// ASSERT_TRUE needs a void function and leaves only this helper: after a failed write the calling
// test still goes on.
void put_meta(const RamDirectory& dir, std::string_view text) {
  ASSERT_TRUE(dir.atomic_write("meta.json", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                                      text.size())));
}

TEST(IndexMeta, GoldenFileOfANewIndex) {
  RamDirectory dir;
  ASSERT_TRUE(save_new_metas(title_schema(), IndexSettings{}, dir));
  EXPECT_EQ(file_text(dir), kEmptyIndexMeta);
}

TEST(IndexMeta, GoldenFileWithTwoSegmentsSettingsAndPayload) {
  SegmentMetaInventory inventory;
  // Ids made of one repeated byte give the same hex pair throughout, which makes the expected
  // hyphenated text easy to read.
  SegmentId::Bytes a{}, b{};
  a.fill(0xAB);
  b.fill(0x01);
  // All three settings differ from their defaults, so each of them has to appear in the text, the
  // thread setting included.
  IndexMeta meta = IndexMeta::with_schema(title_schema(), IndexSettings{Compressor::None, false, 4096});
  // A segment without deletes is written with an explicit null, whereas a missing payload leaves
  // its key out altogether.
  meta.segments.push_back(SegmentMeta::track(inventory, {SegmentId::from_bytes(a), 3, std::nullopt}));
  meta.segments.push_back(SegmentMeta::track(inventory, {SegmentId::from_bytes(b), 10, DeleteMeta{2, 7}}));
  meta.opstamp = 12;
  meta.payload = "say \"hi\"\n";
  const std::string expected = R"({
  "index_settings": {
    "docstore_compression": "none",
    "docstore_compress_dedicated_thread": false,
    "docstore_blocksize": 4096
  },
  "segments": [
    {
      "segment_id": "abababab-abab-abab-abab-abababababab",
      "max_doc": 3,
      "deletes": null
    },
    {
      "segment_id": "01010101-0101-0101-0101-010101010101",
      "max_doc": 10,
      "deletes": {
        "num_deleted_docs": 2,
        "opstamp": 7
      }
    }
  ],
  "schema": [
    {
      "name": "title",
      "type": "text",
      "options": {
        "indexing": {
          "record": "basic",
          "fieldnorms": true,
          "tokenizer": "raw"
        },
        "stored": false,
        "fast": false
      }
    }
  ],
  "opstamp": 12,
  "payload": "say \"hi\"\n"
})";
  EXPECT_EQ(meta.serialize(), expected);

  RamDirectory dir;
  ASSERT_TRUE(save_metas(meta, dir));
  // A second inventory separates what loading registers from what the test tracked itself. It
  // lists live objects only, so the count of 2 holds because `loaded` still owns both segments.
  SegmentMetaInventory read_inventory;
  auto loaded = load_metas(dir, read_inventory).value();
  EXPECT_EQ(loaded.serialize(), expected);
  EXPECT_EQ(loaded.payload, "say \"hi\"\n");
  EXPECT_EQ(read_inventory.list().size(), 2u);
  EXPECT_EQ(loaded.segments[1].delete_opstamp(), 7u);
}

TEST(IndexMeta, CommitIsDurableInOrder) {
  RamDirectory dir;
  auto writer = dir.open_write("0123456789abcdef0123456789abcdef.idx").value();
  ASSERT_TRUE(common::terminate(std::move(writer)));
  ASSERT_TRUE(save_metas(IndexMeta::with_schema(title_schema()), dir));
  // The data file and its directory entry have to be durable before a meta file that could name
  // them replaces the old one. The last sync then makes the replacement itself durable. In another
  // order, a crash could leave a meta file pointing at lost data.
  EXPECT_EQ(dir.events(), (std::vector<std::string>{"sync 0123456789abcdef0123456789abcdef.idx", "sync_directory",
                                                    "atomic_write meta.json", "sync_directory"}));
}

const std::string kSchemaJson =
    R"([{"name":"title","type":"text","options":{"indexing":{"record":"basic","fieldnorms":true,"tokenizer":"raw"},"stored":false,"fast":false}}])";

TEST(IndexMeta, ReaderTolerance) {
  struct Case {
    std::string text;
    std::string written_back_contains;
  };
  // The id is upper case without hyphens and the `deletes` key is missing; the first must come
  // back in lower case with hyphens, the second counts as null. The braces are left to the cases,
  // so that they can add further keys.
  const std::string seg = R"("segment_id":"ABABABABABABABABABABABABABABABAB","max_doc":3)";
  // The second string is searched in the text written back, which shows how the input was
  // understood. Objects may also come as arrays with the values in field order: `[1,9]` means 1
  // deleted document at opstamp 9. The array for the settings may even stop early, and the
  // remaining settings take their defaults.
  const Case cases[] = {
      {R"({"segments":[],"schema":)" + kSchemaJson + R"(,"opstamp":1})", R"("docstore_compression": "lz4")"},
      {R"({"opstamp":1,"schema":)" + kSchemaJson + R"(,"segments":[{)" + seg + R"(}],"unknown":{"x":[1]}})",
       R"("segment_id": "abababab-abab-abab-abab-abababababab")"},
      {R"({"segments":[{)" + seg + R"(,"deletes":null}],"schema":)" + kSchemaJson + R"(,"opstamp":1})",
       R"("deletes": null)"},
      {R"({"index_settings":{"docstore_compress_dedicated_thread":false},"segments":[],"schema":)" + kSchemaJson +
           R"(,"opstamp":1,"payload":null})",
       R"("docstore_compress_dedicated_thread": false)"},
      {R"([{"docstore_compression":"none"},[["{abababab-abab-abab-abab-abababababab}",3,[1,9]]],)" + kSchemaJson +
           R"(,5,"p"])",
       R"("num_deleted_docs": 1)"},
      {R"({"index_settings":["none"],"segments":[],"schema":)" + kSchemaJson + R"(,"opstamp":1})",
       R"("docstore_compression": "none")"},
  };
  for (const Case& c : cases) {
    RamDirectory dir;
    put_meta(dir, c.text);
    SegmentMetaInventory inventory;
    auto meta = load_metas(dir, inventory);
    ASSERT_TRUE(meta) << c.text << "\n" << meta.error().display();
    EXPECT_NE(meta->serialize().find(c.written_back_contains), std::string::npos) << meta->serialize();
  }
}

TEST(IndexMeta, RefusedFilesAreDataCorruptionWithTheReason) {
  const std::string seg = R"({"segment_id":"abababab-abab-abab-abab-abababababab","max_doc":3})";
  // Other arrays must be complete: 3 of 5, 2 of 3 and 1 of 2 values are refused. The 200 nested
  // brackets must end in an error instead of using up the stack. The delimiter `j` is needed where
  // the text itself contains `)"`, which would end a plain raw string. An empty reason matches
  // every comment, so that case checks only that the file counts as corrupt.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"index_settings":{"docstore_compression":"zstd"},"segments":[],"schema":[],"opstamp":1})",
       "unsupported variant `zstd`, please enable Teralith's `zstd-compression` feature"},
      {R"j({"index_settings":{"docstore_compression":"zstd(level=3)"},"segments":[],"schema":[],"opstamp":1})j",
       "unsupported variant `zstd`"},
      {R"({"index_settings":{"docstore_compression":"LZ4"},"segments":[],"schema":[],"opstamp":1})",
       "unknown variant `LZ4`, expected `none` or `lz4`"},
      {R"({"segments":[],"schema":[],"opstamp":1,"opstamp":2})", "duplicate field `opstamp`"},
      {R"({"segments":[],"schema":[]})", "missing field `opstamp`"},
      {R"({"segments":[],"schema":[],"opstamp":1} x)", "trailing characters"},
      {R"({"segments":[{"segment_id":"nope","max_doc":1}],"schema":[],"opstamp":1})", "UUID parsing failed: "},
      {R"({"segments":[{"segment_id":"abababab-abab-abab-abab-abababababab","max_doc":-1}],"schema":[],"opstamp":1})",
       "max_doc"},
      {R"([{},[],[]])", "invalid length 3, expected struct UntrackedIndexMeta with 5 elements"},
      {R"({"segments":[["abababab-abab-abab-abab-abababababab",1]],"schema":[],"opstamp":1})",
       "invalid length 2, expected struct InnerSegmentMeta with 3 elements"},
      {R"({"segments":[{"segment_id":"abababab-abab-abab-abab-abababababab","max_doc":1,"deletes":[1]}],"schema":[],"opstamp":1})",
       "invalid length 1, expected struct DeleteMeta with 2 elements"},
      {R"({"segments":[3],"schema":[],"opstamp":1})", "struct InnerSegmentMeta"},
      {R"(5)", "struct UntrackedIndexMeta"},
      {R"({"segments":[],"schema":{},"opstamp":1})", ""},
      {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
  };
  for (const auto& [text, reason] : cases) {
    RamDirectory dir;
    put_meta(dir, text);
    SegmentMetaInventory inventory;
    auto meta = load_metas(dir, inventory);
    ASSERT_FALSE(meta) << text;
    const auto* corruption = meta.error().data_corruption();
    // The pointer is null when the error is of another kind, so it has to be checked before the
    // path and the comment are read.
    ASSERT_NE(corruption, nullptr) << meta.error().display();
    EXPECT_EQ(corruption->filepath(), std::filesystem::path("meta.json"));
    EXPECT_TRUE(corruption->comment().starts_with("Meta file cannot be deserialized. Error(")) << corruption->comment();
    EXPECT_NE(corruption->comment().find(reason), std::string::npos) << corruption->comment();
    EXPECT_NE(corruption->comment().find(". Content: \""), std::string::npos);
    // A failed load must leave no live segment behind in the inventory.
    EXPECT_TRUE(inventory.list().empty());
  }
}

TEST(IndexMeta, NonUtf8AndMissingFiles) {
  RamDirectory dir;
  // The byte 0xFF cannot occur in valid UTF-8. The text also lacks the required fields, yet the
  // encoding error is the one reported, so that check comes first.
  put_meta(dir, "{\"a\":\"\xff\"}");
  SegmentMetaInventory inventory;
  auto bad = load_metas(dir, inventory);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(),
            "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file does not contain valid utf8 file..'");
  RamDirectory empty;
  // A missing file is an open error and not corruption, which lets a caller tell an absent index
  // from a broken one.
  auto missing = load_metas(empty, inventory);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), TeralithError::Kind::OpenReadError);
}

TEST(IndexMeta, TruncatedAndBitFlippedFilesGiveErrorsOrAMeta) {
  RamDirectory source;
  SegmentMetaInventory inventory;
  IndexMeta meta = IndexMeta::with_schema(title_schema());
  // One segment with deletes is included so that the damage also hits ids, counts and nested
  // objects.
  meta.segments.push_back(SegmentMeta::track(inventory, {SegmentId::generate_random(), 5, DeleteMeta{1, 2}}));
  ASSERT_TRUE(save_metas(meta, source));
  const std::string text = file_text(source);
  // Success is allowed, because some damage yields another valid file: flipping the lowest bit of
  // the digit 5 gives 4. An accepted meta must still serialize.
  auto check = [](const std::string& damaged) {
    RamDirectory dir;
    put_meta(dir, damaged);
    SegmentMetaInventory inv;
    auto loaded = load_metas(dir, inv);
    if (loaded) (void)loaded->serialize();
  };
  testing::for_each_damaged_copy(text, check, 5);
}

TEST(IndexMeta, RandomMetasRoundTrip) {
  // The fixed seed repeats the same numbers on every run, but the segment ids come from
  // generate_random and differ.
  std::mt19937_64 rng(5);
  for (int round = 0; round < 50; ++round) {
    SegmentMetaInventory inventory;
    // Values in a braced list are evaluated from left to right, so the order of the rng calls is
    // fixed. The block size uses the full 64 bits, which the JSON must carry without loss.
    IndexMeta meta = IndexMeta::with_schema(
        title_schema(), IndexSettings{rng() % 2 ? Compressor::Lz4 : Compressor::None, rng() % 2 == 0, rng()});
    for (int i = static_cast<int>(rng() % 4); i > 0; --i) {
      const uint32_t max_doc = static_cast<uint32_t>(rng());
      std::optional<DeleteMeta> deletes;
      // Keeps the deleted count between 0 and max_doc. The sum is widened to 64 bits because a
      // max_doc of 0xFFFFFFFF plus one would wrap to 0 in 32 bits, and the remainder by 0 is
      // undefined.
      if (rng() % 2) deletes = DeleteMeta{static_cast<uint32_t>(rng() % (uint64_t{max_doc} + 1)), rng()};
      meta.segments.push_back(SegmentMeta::track(inventory, {SegmentId::generate_random(), max_doc, deletes}));
    }
    meta.opstamp = rng();
    if (rng() % 2) {
      std::string payload;
      // Codes 0 to 127 include NUL, quotes and control characters, which need escaping, yet every
      // such string is valid UTF-8.
      for (int i = 0; i < 20; ++i) payload += static_cast<char>(rng() % 128);
      meta.payload = payload;
    }
    RamDirectory dir;
    ASSERT_TRUE(save_metas(meta, dir));
    SegmentMetaInventory again;
    auto loaded = load_metas(dir, again);
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->serialize(), meta.serialize());
    EXPECT_EQ(loaded->index_settings, meta.index_settings);
    EXPECT_EQ(loaded->payload, meta.payload);
  }
}

}  // namespace
}  // namespace teralith
