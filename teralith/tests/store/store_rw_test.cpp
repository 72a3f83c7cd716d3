/*
 * Drives the store writer and reader together: documents go in as bytes or through a schema,
 * close() completes the file, and the reader opens the result. Block boundaries are checked
 * through the checkpoints, since they depend on the block size given to the writer. The middle
 * tests cover the block cache, iteration with deletions, and stacking one store onto another. The
 * rest make the output fail, drop the writer early or damage the file, and expect errors as
 * results. Several tests run with and without the writer thread.
 */
#include <gtest/gtest.h>

#include <lz4.h>

#include <random>

#include "support/damage.hpp"
#include "support/store_fixture.hpp"
#include "teralith/schema/document_serializer.hpp"
#include "teralith_common/binary_serializable.hpp"

namespace teralith {
namespace {

using testing::StoreBytes;
using testing::as_text;

std::vector<std::string> numbered_docs(size_t n, size_t len) {
  std::vector<std::string> docs;
  for (size_t i = 0; i < n; ++i) {
    std::string d = std::to_string(i) + ":";
    // Pads with a letter to exactly len bytes: with len 5, document 1 is "1:bbb". A len shorter
    // than the number and colon would cut the prefix, and documents could become equal.
    d.resize(len, static_cast<char>('a' + i % 26));
    docs.push_back(d);
  }
  return docs;
}

TEST(StoreWriter, FlushRuleCountsEightBytesADocumentAndIsStrict) {
  const StoreBytes bytes = testing::write_store(numbered_docs(400, 100), Compressor::None, 16384);
  const auto checkpoints = testing::open_store(bytes).block_checkpoints().value();
  ASSERT_EQ(checkpoints.size(), 3u);
  // Each document counts 100 + 8 = 108 bytes towards the limit: 151 make 16308, and the 152nd
  // brings 16416, over 16384. Counting only the four bytes stored per document would close the
  // block at 158.
  EXPECT_EQ(checkpoints[0].end_doc, 152u);
  // The written block holds the documents (152 * 100), a four-byte start for each (608) and a
  // four-byte count.
  EXPECT_EQ(checkpoints[0].end_offset, 15200u + 608u + 4u);
  EXPECT_EQ(checkpoints[1].end_doc, 304u);
  EXPECT_EQ(checkpoints[2].end_doc, 400u);
}

TEST(StoreWriter, OversizedDocumentsCloseTheBlockTheyJoin) {
  const StoreBytes bytes = testing::write_store({"a", "b", std::string(50, 'x'), "c"}, Compressor::None, 20);
  const auto checkpoints = testing::open_store(bytes).block_checkpoints().value();
  ASSERT_EQ(checkpoints.size(), 2u);
  // "a" and "b" count 9 each, 18 in all and under 20. The size is tested after a document is
  // added, so the large one joins them and then closes the block; "c" is written by close().
  EXPECT_EQ(checkpoints[0].end_doc, 3u);  // "a", "b" and the large one
  EXPECT_EQ(checkpoints[1].end_doc, 4u);
}

// Two blocks: documents 0-2 and 3-6.
StoreBytes two_block_store(Compressor compressor = Compressor::None) {
  // "d0" and "d1" count 10 each, and the long third document takes the block past 40. The four
  // after it add up to 40, which is not over the limit, so they stay together until close().
  return testing::write_store({"d0", "d1", "d2-xxxxxxxxxxxxxxxxxxx", "d3", "d4", "d5", "d6"}, compressor, 40);
}

TEST(StoreReader, FindsEachDocumentInItsBlock) {
  const StoreReader reader = testing::open_store(two_block_store());
  const auto checkpoints = reader.block_checkpoints().value();
  ASSERT_EQ(checkpoints.size(), 2u);
  EXPECT_EQ(checkpoints[1].first_doc, 3u);
  EXPECT_EQ(checkpoints[1].end_doc, 7u);
  EXPECT_EQ(as_text(*reader.get_document_bytes(5)), "d5");
  auto missing = reader.get_document_bytes(7);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), TeralithError::Kind::InvalidArgument);
  EXPECT_EQ(missing.error().text(), "Failed to lookup Doc #7.");
}

TEST(StoreReader, CacheDecompressesABlockOnceAndEvictsIt) {
  const StoreReader reader = testing::open_store(two_block_store(Compressor::Lz4), 1);
  for (DocId d : {0u, 1u, 2u}) ASSERT_TRUE(reader.get_document_bytes(d));
  EXPECT_EQ(reader.cache_counters().misses, 1u);
  EXPECT_EQ(reader.cache_counters().hits, 2u);
  // A third hit; the view is kept across the next two reads. Document 3 is the second miss and
  // pushes out the only cached block, so reading document 0 again is the third.
  const heldbytes::HeldBytes held = *reader.get_document_bytes(0);
  ASSERT_TRUE(reader.get_document_bytes(3));  // evicts the first block
  ASSERT_TRUE(reader.get_document_bytes(0));
  EXPECT_EQ(reader.cache_counters().misses, 3u);
  EXPECT_EQ(as_text(held), "d0");  // a view handed out outlives the eviction
  const StoreReader uncached = testing::open_store(two_block_store(), 0);
  EXPECT_EQ(as_text(*uncached.get_document_bytes(6)), "d6");
  // With a cache size of 0 documents are still read, but the miss counter does not move.
  EXPECT_EQ(uncached.cache_counters().misses, 0u);
}

TEST(StoreReader, Lz4BlockShorterThanItsLengthPrefixIsCorruption) {
  const StoreBytes block(90, 'q');
  std::vector<char> lz4(LZ4_compressBound(90));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(block.data()), lz4.data(), 90, int(lz4.size()));
  // The prefix claims 100 bytes while the compressed data yields only 90. The file is put together
  // by hand because the writer would store the true length.
  StoreBytes bytes = {100, 0, 0, 0};
  bytes.insert(bytes.end(), lz4.begin(), lz4.begin() + n);
  const uint8_t stored = static_cast<uint8_t>(bytes.size());
  // Skip index of one checkpoint for a block with one document; its last byte, added next, carries
  // the stored length. The footer follows with version 2, the block data length and compressor id
  // 1.
  for (uint8_t b : {0x81, 0x85, 0x81, 0x80, 0x80, 0x81}) bytes.push_back(b);
  bytes.push_back(0x80 | stored);
  common::append_le<uint32_t>(2, bytes);
  common::append_le<uint64_t>(stored, bytes);
  bytes.push_back(1);
  bytes.insert(bytes.end(), 15, 0);
  auto r = testing::open_store(bytes).get_document_bytes(0);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().io_error(), nullptr);
  EXPECT_EQ(r.error().io_error()->message(), "doc store block not completely decompressed, data corruption");
  // A length prefix the compressed bytes cannot produce is refused before any allocation.
  StoreBytes huge = bytes;
  // The little-endian prefix becomes 0x7F000000, about 2.1 billion bytes, far more than these few
  // compressed bytes could expand to.
  huge[0] = 0;
  huge[3] = 0x7F;
  auto refused = testing::open_store(huge).get_document_bytes(0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().io_error()->kind(), common::IoErrorKind::InvalidData);
}

TEST(StoreReader, IterRawSkipsDeletedDocumentsAtTheirPositions) {
  const StoreBytes bytes = testing::write_store({"zero", "one", "two", "three"}, Compressor::Lz4, 16384);
  const StoreReader reader = testing::open_store(bytes);
  // Drains a fresh iterator. A null bit set means that no document is deleted.
  auto collect = [&](const common::AliveBitSet* alive) {
    std::vector<std::string> out;
    RawDocIter it = reader.iter_raw(alive);
    while (auto item = it.next()) out.push_back(as_text(item->value()));
    return out;
  };
  EXPECT_EQ(collect(nullptr), (std::vector<std::string>{"zero", "one", "two", "three"}));
  const std::vector<uint32_t> deleted = {1, 2};
  const auto alive = common::AliveBitSet::from_deleted_docs(deleted, 4);
  EXPECT_EQ(collect(&alive), (std::vector<std::string>{"zero", "three"}));
  // Across blocks, with deletions at block edges.
  const auto docs = numbered_docs(50, 30);
  // Each document counts 38, so the third passes 100 and blocks hold three documents. The
  // deletions below hit both edges of the first block (0 and 2), the whole second block (3 to 5)
  // and the very last document.
  const StoreReader many = testing::open_store(testing::write_store(docs, Compressor::Lz4, 100), 1);
  const std::vector<uint32_t> gone = {0, 2, 3, 4, 5, 49};
  const auto alive_many = common::AliveBitSet::from_deleted_docs(gone, 50);
  RawDocIter it = many.iter_raw(&alive_many);
  // The iterator must yield exactly the documents still alive, in order, and then end; a slip in
  // position after a skipped block would show as a wrong text.
  for (uint32_t d = 0; d < 50; ++d) {
    if (!alive_many.is_alive(d)) continue;
    auto item = it.next();
    ASSERT_TRUE(item && *item);
    EXPECT_EQ(as_text(**item), docs[d]);
  }
  EXPECT_FALSE(it.next());
}

TEST(StoreWriter, DocumentsRoundTripThroughTheStoredForm) {
  SchemaBuilder b;
  const Field title = b.add_text_field("title", TextOptions() | STORED);
  const Field hidden = b.add_text_field("hidden", TextOptions());
  const Schema schema = std::move(b).build();
  for (bool thread : {false, true}) {
    StoreBytes out;
    StoreWriter w = testing::memory_store_writer(out, Compressor::Lz4, 64, thread);
    for (int i = 0; i < 40; ++i) {
      CompactDoc doc;
      ASSERT_TRUE(doc.add_text(title, "page " + std::to_string(i)));
      ASSERT_TRUE(doc.add_text(hidden, "secret"));
      ASSERT_TRUE(w.store(doc, schema));
    }
    EXPECT_GT(w.mem_usage(), 0u);
    // close() consumes the writer and writes what is still pending, the skip index and the footer,
    // so the output can be opened only after it.
    ASSERT_TRUE(std::move(w).close());
    const StoreReader reader = testing::open_store(out);
    for (DocId d = 0; d < 40; ++d) {
      auto doc = reader.get(d);
      ASSERT_TRUE(doc) << doc.error().display();
      ASSERT_EQ(doc->num_field_values(), 1u);  // the unstored field is left out
      EXPECT_EQ(doc->get_first(title)->as_str().value_or(""), "page " + std::to_string(d));
    }
  }
}

// Stacking: blocks are appended unchanged, their checkpoints shifted by the writer's next
// document and byte count.
TEST(StoreWriter, StackingAppendsBlocksAndShiftsCheckpoints) {
  const auto small = numbered_docs(10, 40);
  for (bool thread : {false, true}) {
    // Documents count 48 each, so blocks close after three: the source has four blocks of 3, 3, 3
    // and 1 documents.
    const StoreBytes source_bytes = testing::write_store(small, Compressor::Lz4, 100);
    StoreBytes out;
    StoreWriter w = testing::memory_store_writer(out, Compressor::Lz4, 16384, thread);
    const auto first = numbered_docs(100, 5);
    // 100 documents at 13 each stay far below 16384, so their block is still open when stack() is
    // called and has to be closed before the foreign blocks are appended.
    for (const auto& d : first) ASSERT_TRUE(w.store_bytes(std::span(reinterpret_cast<const uint8_t*>(d.data()), d.size())));
    ASSERT_TRUE(w.stack(testing::open_store(source_bytes, 1)));
    ASSERT_TRUE(w.stack(testing::open_store(testing::write_store({}, Compressor::Lz4, 100), 1)));
    ASSERT_TRUE(w.store_bytes(std::span(reinterpret_cast<const uint8_t*>("tail"), 4)));
    ASSERT_TRUE(std::move(w).close());

    const StoreReader merged = testing::open_store(out);
    const StoreReader source = testing::open_store(source_bytes);
    const auto merged_cps = merged.block_checkpoints().value();
    const auto source_cps = source.block_checkpoints().value();
    // One block for the first 100 documents, the source's four and one for "tail". The empty store
    // stacked in between adds none.
    ASSERT_EQ(merged_cps.size(), 1 + source_cps.size() + 1);
    const uint64_t shift = merged_cps[0].end_offset;
    for (size_t i = 0; i < source_cps.size(); ++i) {
      EXPECT_EQ(merged_cps[1 + i].first_doc, source_cps[i].first_doc + 100);
      EXPECT_EQ(merged_cps[1 + i].start_offset, source_cps[i].start_offset + shift);
      // Equal stored lengths fit blocks that were copied as they are, not merged into larger ones.
      EXPECT_EQ(merged_cps[1 + i].end_offset - merged_cps[1 + i].start_offset,
                source_cps[i].end_offset - source_cps[i].start_offset);
    }
    for (DocId d = 0; d < 100; ++d) EXPECT_EQ(as_text(*merged.get_document_bytes(d)), first[d]);
    for (DocId d = 0; d < 10; ++d) EXPECT_EQ(as_text(*merged.get_document_bytes(100 + d)), small[d]);
    EXPECT_EQ(as_text(*merged.get_document_bytes(110)), "tail");
  }
}

// An output that accepts `budget` bytes and then fails.
class FailingWrite final : public common::TerminatingWrite {
 public:
  explicit FailingWrite(size_t budget) : budget_(budget) {}
  common::IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    // A write that does not fit is refused whole and leaves the budget as it was. This check also
    // keeps the subtraction below from wrapping around.
    if (bytes.size() > budget_) return std::unexpected(common::IoError(common::IoErrorKind::Other, "disk full"));
    budget_ -= bytes.size();
    return bytes.size();
  }
  common::IoResult<void> flush() override { return {}; }
  common::IoResult<void> terminate_ref() override { return {}; }

 private:
  size_t budget_;
};

TEST(StoreWriter, ThreadFailureReachesTheWriterThenCloseSaysJoined) {
  // Block size 0 turns each document into a block, and a buffer of one byte passes the data on at
  // once, so the first 16-byte document already exceeds the budget of 10.
  auto created = StoreWriter::create(std::make_unique<common::BufWriter>(std::make_unique<FailingWrite>(10), 1),
                                     Compressor::None, 0, true);
  ASSERT_TRUE(created);
  StoreWriter w = std::move(*created);
  std::optional<common::IoError> failure;
  // The error happens on the writer's thread and comes back from some later call, depending on
  // timing, so the loop keeps storing until one fails.
  for (int i = 0; i < 50 && !failure; ++i) {
    auto r = w.store_bytes(std::span(reinterpret_cast<const uint8_t*>("0123456789abcdef"), 16));
    if (!r) failure = r.error();
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message(), "disk full");
  auto closed = std::move(w).close();
  ASSERT_FALSE(closed);
  // The failure is handed out once: close() reports the joined thread, not the full disk again.
  EXPECT_EQ(closed.error().message(), "Thread already joined.");

  // Inline, the failing write is reported by the call that wrote.
  auto inline_writer = StoreWriter::create(std::make_unique<common::BufWriter>(std::make_unique<FailingWrite>(10), 1),
                                           Compressor::None, 0, false);
  ASSERT_TRUE(inline_writer);
  auto r = inline_writer->store_bytes(std::span(reinterpret_cast<const uint8_t*>("0123456789abcdef"), 16));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "disk full");
}

TEST(StoreWriter, DroppingAnUnclosedThreadedWriterEndsItsThread) {
  StoreBytes out;
  {
    // The inner scope destroys the writer before the output is inspected. Its thread must have
    // ended by then, or it could still be writing to out.
    StoreWriter w = testing::memory_store_writer(out, Compressor::Lz4, 0, true);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(w.store_bytes(std::span(reinterpret_cast<const uint8_t*>("doc"), 3)));
  }
  // Unfinished: no footer was written.
  EXPECT_FALSE(StoreReader::open(common::FileSlice(out), 0) && out.size() > 28 &&
               out[out.size() - 28] == 2 && out[out.size() - 16] == 1);
}

// Truncated and bit-flipped stores: opening and reading every document gives values or
// errors, never a crash or a read outside the file (the sanitizer build checks).
TEST(StoreReaderDamage, DamagedStoresGiveErrors) {
  // A fixed seed gives the same documents, and so the same store to damage, on each run.
  std::mt19937 rng(5);
  std::vector<std::string> docs;
  for (int i = 0; i < 90; ++i) docs.push_back(std::string(1 + rng() % 40, static_cast<char>('a' + i % 26)));
  for (Compressor c : {Compressor::None, Compressor::Lz4}) {
    const StoreBytes good = testing::write_store(docs, c, 120);
    size_t errors = 0;
    testing::for_each_damaged_copy(good, [&](const StoreBytes& bad) {
      auto reader = StoreReader::open(common::FileSlice(bad), 2);
      if (!reader) {
        ++errors;
        return;
      }
      // Steps by three to keep the many copies quick, and reaches 90, one past the last document
      // of the undamaged store.
      for (DocId d = 0; d < 92; d += 3) errors += reader->get_document_bytes(d) ? 0 : 1;
      RawDocIter it = reader->iter_raw(nullptr);
      // The bound ends the loop even if damaged counts make the iterator run on; an undamaged
      // store yields 90 items. Errors are counted and iteration goes on after them.
      for (int n = 0; n < 200; ++n) {
        auto item = it.next();
        if (!item) break;
        errors += *item ? 0 : 1;
      }
    }, c == Compressor::None ? 8 : 3);
    EXPECT_GT(errors, 0u);
  }
}

}  // namespace
}  // namespace teralith
