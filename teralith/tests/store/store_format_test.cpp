/*
 * Pins the on-disk layout of the document store: compressed or plain blocks, then the skip index,
 * then a footer of 28 bytes. The first tests build the expected file by hand and compare it whole.
 * The layer test cuts the skip index out of a written file and checks its shape and lookups
 * against the reader. The last two patch single footer bytes, addressed from the end of the file,
 * to see what opening accepts and which error text it gives.
 */
#include <gtest/gtest.h>

#include <lz4.h>

#include "support/store_fixture.hpp"
#include "teralith/store/doc_store_footer.hpp"
#include "teralith_common/binary_serializable.hpp"

namespace teralith {
namespace {

using testing::StoreBytes;

// Little-endian version (4 bytes), length of the block data (8), compressor id (1) and 15 reserved
// zeros: 28 bytes in all.
StoreBytes footer_bytes(uint32_t version, uint64_t offset, uint8_t compressor) {
  StoreBytes out;
  common::append_le<uint32_t>(version, out);
  common::append_le<uint64_t>(offset, out);
  out.push_back(compressor);
  out.insert(out.end(), 15, 0);
  return out;
}

TEST(StoreFormat, TwoDocumentsInOneUncompressedBlockAreFiftyTwoBytes) {
  const StoreBytes bytes = testing::write_store({"abc", "de"}, Compressor::None, 16384);
  // The document bytes come first, then each document's start (0 and 3), then the document count
  // 2, each number in four little-endian bytes. That is 17 bytes, so the skip index ends in 0x80 |
  // 17 = 0x91; 17 + 7 + 28 gives 52.
  StoreBytes expected = {'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,  // block
                         0x81, 0x85, 0x81, 0x80, 0x80, 0x82, 0x91};                    // skip index
  const StoreBytes footer = footer_bytes(2, 17, 0);
  expected.insert(expected.end(), footer.begin(), footer.end());
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.size(), 52u);
}

TEST(StoreFormat, TheSameBlockWithLz4KeepsItsLengthPrefixAndStoredLength) {
  const StoreBytes bytes = testing::write_store({"abc", "de"}, Compressor::Lz4, 16384);
  const StoreBytes block = {'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0};
  std::vector<char> lz4(LZ4_compressBound(17));
  // The expected bytes come from the same library at run time, so the test does not depend on the
  // exact output of one LZ4 release. The prefix 17 is the uncompressed length.
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(block.data()), lz4.data(), 17, int(lz4.size()));
  StoreBytes expected = {17, 0, 0, 0};
  expected.insert(expected.end(), lz4.begin(), lz4.begin() + n);
  const size_t stored = expected.size();
  // Below 128 the length fits in the low seven bits of one skip index byte. A longer block would
  // need more bytes and break the expected index.
  ASSERT_LT(stored, 128u);
  for (uint8_t b : {0x81, 0x85, 0x81, 0x80, 0x80, 0x82}) expected.push_back(b);
  expected.push_back(static_cast<uint8_t>(0x80 | stored));
  const StoreBytes footer = footer_bytes(2, stored, 1);
  expected.insert(expected.end(), footer.begin(), footer.end());
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(testing::as_text(*testing::open_store(bytes).get_document_bytes(1)), "de");
}

TEST(StoreFormat, AStoreWithoutDocumentsIsTwentyNineBytes) {
  for (bool thread : {false, true}) {
    const StoreBytes bytes = testing::write_store({}, Compressor::Lz4, 16384, thread);
    // With no blocks the skip index is the single byte 0x80, at offset 0; with the footer that
    // makes 29 bytes.
    StoreBytes expected = {0x80};
    const StoreBytes footer = footer_bytes(2, 0, 1);
    expected.insert(expected.end(), footer.begin(), footer.end());
    EXPECT_EQ(bytes, expected);
    const StoreReader reader = testing::open_store(bytes);
    EXPECT_FALSE(reader.get_document_bytes(0));
    EXPECT_FALSE(reader.iter_raw(nullptr).next());
  }
}

// Layer shapes: (blocks, layers, CheckpointBlocks per layer from layer 0 up, checkpoints
// in the top layer).
struct LayerCase {
  size_t blocks;
  size_t layers;
  size_t top_checkpoints;
};

TEST(StoreFormat, SkipLayersGrowByEightsOfBlocks) {
  // Each CheckpointBlock, full or not, gets one checkpoint in the layer above once a layer has
  // reached eight. With 20 blocks, layer 0 holds groups of 8, 8 and 4, so the top has 3. With 65,
  // layer 0 has 9 groups, layer 1 groups those 9 as 8 and 1, and layer 2 has 2.
  for (const LayerCase c : {LayerCase{1, 1, 1}, LayerCase{7, 1, 7}, LayerCase{8, 2, 1}, LayerCase{9, 2, 2},
                            LayerCase{20, 2, 3}, LayerCase{64, 3, 1}, LayerCase{65, 3, 2}}) {
    std::vector<std::string> docs;
    for (size_t i = 0; i < c.blocks; ++i) docs.push_back("doc" + std::to_string(i));
    // Block size 0: every document closes its own block.
    const StoreBytes bytes = testing::write_store(docs, Compressor::None, 0);
    const StoreReader reader = testing::open_store(bytes);
    // The skip index lies between the end of the block data and the 28-byte footer.
    auto skip = SkipIndex::open(heldbytes::HeldBytes(StoreBytes(bytes.begin() + static_cast<long>(reader.block_data().num_bytes()),
                                                             bytes.end() - 28)));
    ASSERT_TRUE(skip);
    ASSERT_EQ(skip->layers().size(), c.layers) << c.blocks;
    // The top layer is one CheckpointBlock.
    auto top = skip->layers().front().as_span();
    auto block = CheckpointBlock::deserialize(top);
    ASSERT_TRUE(block);
    // Deserializing advances the span, so an empty rest proves that the top layer holds nothing
    // after this block.
    EXPECT_TRUE(top.empty()) << c.blocks;
    EXPECT_EQ(block->len(), c.top_checkpoints) << c.blocks;
    EXPECT_EQ(block->checkpoints().front().first_doc, 0u);
    EXPECT_EQ(block->checkpoints().back().end_doc, c.blocks);
    // Layer 0: CheckpointBlocks of 8 but the last, one checkpoint per block.
    auto checkpoints = reader.block_checkpoints();
    ASSERT_TRUE(checkpoints);
    EXPECT_EQ(checkpoints->size(), c.blocks);
    if (c.blocks == 8) {
      // The top checkpoint covers layer 0's single CheckpointBlock.
      EXPECT_EQ(block->checkpoints()[0].start_offset, 0u);
      EXPECT_EQ(block->checkpoints()[0].end_offset, skip->layers().back().len());
    }
    for (size_t d = 0; d < c.blocks; ++d) {
      EXPECT_EQ(testing::as_text(*reader.get_document_bytes(static_cast<DocId>(d))), docs[d]);
      const auto found = skip->seek(static_cast<DocId>(d));
      ASSERT_TRUE(found && *found) << d;
      EXPECT_EQ(**found, (*checkpoints)[d]) << d;
    }
    EXPECT_FALSE(reader.get_document_bytes(static_cast<DocId>(c.blocks)));
    // Seeking past the last document is no error: the call succeeds with an empty optional.
    const auto past = skip->seek(static_cast<DocId>(c.blocks));
    ASSERT_TRUE(past);
    EXPECT_FALSE(*past);
  }
}

TEST(StoreFormat, Version1AndReservedBytesAreAccepted) {
  StoreBytes bytes = testing::write_store({"abc", "de"}, Compressor::None, 16384);
  // The version's low byte is 28 bytes from the end; the very last byte is reserved, and its value
  // must not stop the store from opening.
  bytes[bytes.size() - 28] = 1;
  bytes[bytes.size() - 1] = 0xEE;
  const StoreReader reader = testing::open_store(bytes);
  EXPECT_EQ(reader.doc_store_version(), 1u);
  EXPECT_EQ(testing::as_text(*reader.get_document_bytes(0)), "abc");
}

TEST(StoreFormat, FooterErrorsKeepTheirTexts) {
  const StoreBytes good = testing::write_store({"abc"}, Compressor::None, 16384);
  auto error_of = [](const StoreBytes& b) {
    auto r = StoreReader::open(common::FileSlice(b), 0);
    return r ? std::string("opened") : r.error().message();
  };
  EXPECT_EQ(error_of(StoreBytes(27, 0)), "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=27).");
  StoreBytes v3 = good;
  v3[v3.size() - 28] = 3;
  EXPECT_EQ(error_of(v3), "Invalid doc store version 3");
  StoreBytes id2 = good;
  id2[id2.size() - 16] = 2;
  EXPECT_EQ(error_of(id2), "unknown compressor id 2");
  StoreBytes far = good;
  // The low byte of the block data length. The file has 11 + 7 + 28 = 46 bytes, so 200 points past
  // its end.
  far[far.size() - 24] = 200;
  EXPECT_NE(error_of(far), "opened");
}

}  // namespace
}  // namespace teralith
