/*
 * Checks the table format byte by byte, the writer's key rules, the block-address store, and
 * lookups and streams over tables built in memory. Many tests follow one path: keys go through
 * write_keys, the bytes through open, and the results are compared with the input, where a key's
 * position in the vector is its expected ordinal. Others alter or assemble the bytes by hand,
 * relying on the footer being the last 20 bytes: index offset, key count, version.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "block_addr_store.hpp"
#include "teralith_sstable/dictionary.hpp"
#include "teralith_sstable/leb128.hpp"
#include "teralith_sstable/sstable_writer.hpp"

namespace teralith::sstable {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes write_keys(const std::vector<Bytes>& keys) {
  Bytes out;
  common::VecWriter sink(out);
  SSTableWriter<EmptyValueWriter> writer(sink);
  for (const auto& k : keys) EXPECT_TRUE(writer.insert(k));
  EXPECT_TRUE(writer.finish());
  return out;
}

Dictionary open(const Bytes& bytes, ValueKind kind = ValueKind::Empty) {
  auto d = Dictionary::from_bytes(common::HeldBytes(bytes), kind);
  EXPECT_TRUE(d) << d.error().message();
  return std::move(*d);
}

std::vector<Bytes> stream_all(const SSTableStreamerBuilder& builder, std::vector<uint64_t>* ords = nullptr) {
  std::vector<Bytes> out;
  auto s = builder.open_stream();
  EXPECT_TRUE(s);
  while (true) {
    auto more = s->advance();
    EXPECT_TRUE(more);
    if (!more || !*more) break;
    out.emplace_back(s->key().begin(), s->key().end());
    if (ords) ords->push_back(s->ordinal());
  }
  return out;
}

// Many keys, so that the table has several blocks and zstd-compressed ones.
std::vector<Bytes> many_keys(size_t n) {
  std::vector<Bytes> keys;
  for (size_t i = 0; i < n; ++i) {
    char buf[32];
    // Zero padding makes byte order follow i, which the writer needs; i = 3 gives "key00000021-3".
    snprintf(buf, sizeof buf, "key%08zu-%zu", i * 7, i % 13);
    keys.push_back(b(buf));
  }
  return keys;
}

TEST(SSTableFormat, EmptyTableIs32Bytes) {
  // End marker (four zero bytes), FST length 0, index offset 4, key count 0, version 3: 4 + 8 + 8
  // + 8 + 4 = 32. The offset is 4 because the end marker belongs to the block section.
  const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  const Bytes bytes = write_keys({});
  EXPECT_EQ(bytes, expected);
  Dictionary d = open(bytes);
  EXPECT_EQ(d.key_count(), 0u);
  EXPECT_TRUE(stream_all(d.stream_builder()).empty());
}

TEST(SSTableFormat, OneKeyTableIs39Bytes) {
  // Length 3 counts the flag, the header 0x10 (keep 0, add 1) and 'a'. The block takes 7 bytes and
  // the end marker 4, hence index offset 11.
  const Bytes expected = {3, 0, 0, 0, 0, 0x10, 0x61, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 0,
                          0, 0,  0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  const Bytes bytes = write_keys({b("a")});
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(stream_all(open(bytes).stream_builder()), std::vector<Bytes>{b("a")});
}

TEST(SSTableFormat, KeyDeltaHeaders) {
  // keep 15, add 15 fits the one-byte header 0xFF; add 16 takes the 0x01 form.
  Bytes k1(15, 'x'), k2(30, 'x'), k3(46, 'x');
  const Bytes bytes = write_keys({k1, k2, k3});
  // Block: len, flag, then 0xF0 + 15 bytes, 0xFF + 15 bytes, 0x01 1E 10 + 16 bytes.
  EXPECT_EQ(bytes[5], 0xF0);
  EXPECT_EQ(bytes[5 + 16], 0xFF);
  EXPECT_EQ(bytes[5 + 32], 0x01);
  EXPECT_EQ(bytes[5 + 33], 30);
  EXPECT_EQ(bytes[5 + 34], 16);
  EXPECT_EQ(stream_all(open(bytes).stream_builder()), (std::vector<Bytes>{k1, k2, k3}));
}

TEST(SSTableFormat, EmptyKeyFirst) {
  // The empty key is accepted here because the previous key is empty too; its header is keep 0,
  // add 0.
  const Bytes bytes = write_keys({b(""), b("a")});
  EXPECT_EQ(bytes[5], 0x00);
  EXPECT_EQ(stream_all(open(bytes).stream_builder()), (std::vector<Bytes>{b(""), b("a")}));
}

TEST(SSTableFormat, CompressionThresholdAt2048Bytes) {
  auto block_flag = [](size_t payload) {
    // One key whose delta (3-byte 0x01 form header + bytes) makes the payload exactly `payload`.
    Bytes key(payload - 4, 'q');
    // The delta has 4 bytes besides the key: 0x01, one for keep 0 and two for the key length,
    // which is above 127. So 2044 key bytes give a payload of 2048. Byte 4 of the table is the
    // block's flag.
    Bytes bytes = write_keys({key});
    return bytes[4];
  };
  EXPECT_EQ(block_flag(2048), 0);  // never tried
  EXPECT_EQ(block_flag(2049), 1);  // a run of one byte compresses
}

TEST(SSTableWriter, ShortensBoundKeys) {
  auto shortened = [](std::string_view last, std::string_view next) {
    std::vector<BlockEntry> blocks{{b(last), {}}};
    shorten_last_block_key_given_next_key(blocks, b(next));
    return blocks[0].bound_key;
  };
  EXPECT_EQ(shortened("abcdefgh", "abz"), b("abce"));
  EXPECT_EQ(shortened("abc", "abd"), b("abc"));
  EXPECT_EQ(shortened("ab", "abc"), b("ab"));
  // Both bytes after the difference are 0xFF and can't be raised, so the key stays whole.
  EXPECT_EQ(shortened("ab\xFF\xFF", "ac"), b("ab\xFF\xFF"));
}

TEST(SSTableWriter, OutOfOrderKeyStops) {
  Bytes out;
  common::VecWriter sink(out);
  SSTableWriter<EmptyValueWriter> writer(sink);
  ASSERT_TRUE(writer.insert(b("b")));
  // Both keys fall in one block, so previous_key_ catches this, not the check against the last
  // block's bound. The panic ends the process, so the insert has to run under EXPECT_DEATH.
  EXPECT_DEATH((void)writer.insert(b("a")), "Keys should be increasing. \\(\"b\" > \"a\"\\)");
}

TEST(BlockAddrStore, StoreBlocksOf128) {
  std::vector<BlockEntry> blocks;
  uint64_t start = 0;
  for (uint64_t i = 0; i < 129; ++i) {
    // Lengths vary from 100 to 149 and first ordinals step by 8 or 11, so a store that assumed
    // even spacing would give wrong addresses.
    const uint64_t len = 100 + (i * 37) % 50;
    blocks.push_back({{}, {start, start + len, i * 10 + (i % 3)}});
    start += len;
  }
  BlockAddrStoreWriter writer;
  for (auto& e : blocks) writer.write_block_meta(e.addr);
  writer.flush_block();
  ASSERT_EQ(writer.headers().size(), 2 * kStoreHeaderLen);
  // The second store block holds one block: count 0, packed data one byte 0x01.
  EXPECT_EQ(writer.headers()[kStoreHeaderLen + 34], 0);
  EXPECT_EQ(writer.packed().back(), 0x01);
  BlockAddrStore store(common::HeldBytes(writer.headers()), common::HeldBytes(writer.packed()));
  for (uint64_t i = 0; i < 129; ++i) {
    ASSERT_EQ(store.block_addr(i), blocks[i].addr) << i;
    // Asks for the first ordinal itself or the one after it; both lie in block i, as the next
    // block starts at least 8 ordinals later.
    auto found = store.find_block_for_ord(blocks[i].addr.first_ord + (i % 3 == 0 ? 1 : 0));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->first, i);
  }
  EXPECT_FALSE(store.block_addr(129));
  EXPECT_FALSE(store.block_addr(130));
}

TEST(Dictionary, ManyBlocksStreamsLookupsAndOrdinals) {
  const auto keys = many_keys(5000);
  const Bytes bytes = write_keys(keys);
  Dictionary d = open(bytes);
  ASSERT_EQ(d.key_count(), keys.size());
  std::vector<uint64_t> ords;
  ASSERT_EQ(stream_all(d.stream_builder(), &ords), keys);
  for (size_t i = 0; i < ords.size(); ++i) ASSERT_EQ(ords[i], i);
  for (size_t i = 0; i < keys.size(); i += 97) {
    auto found = d.ordinal_of_key(keys[i]);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->found);
    EXPECT_EQ(found->ord, i);
    Bytes term;
    ASSERT_TRUE(*d.ord_to_term(i, term));
    EXPECT_EQ(term, keys[i]);
    // Just above key i: absent, with the next ordinal.
    Bytes above = keys[i];
    // A key plus a zero byte is its smallest successor, so no other key can lie between the two.
    above.push_back(0);
    auto absent = d.ordinal_of_key(above);
    EXPECT_FALSE(absent->found);
    EXPECT_EQ(absent->ord, i + 1);
  }
  EXPECT_EQ(d.ordinal_of_key(b("a"))->ord, 0u);
  // Past the last bound key no block is scanned, so the answer is the largest uint64_t and not the
  // key count.
  EXPECT_EQ(d.ordinal_of_key(b("z"))->ord, ~uint64_t{0});
  // A stream starting inside a block counts from the block's first ordinal.
  ords.clear();
  auto tail = stream_all(d.range(keys[1234], keys[1300]), &ords);
  ASSERT_EQ(tail.size(), 66u);
  EXPECT_EQ(tail.front(), keys[1234]);
  EXPECT_EQ(ords.front(), 1234u);
}

TEST(Dictionary, SingleBlockLookups) {
  Dictionary d = open(write_keys({b("b"), b("d")}));
  EXPECT_EQ(d.ordinal_of_key(b("a"))->ord, 0u);
  EXPECT_EQ(d.ordinal_of_key(b("c"))->ord, 1u);
  EXPECT_EQ(d.ordinal_of_key(b("z"))->ord, 2u);  // the one block is always scanned
  EXPECT_FALSE(d.ordinal_of_key(b("z"))->found);
}

TEST(Dictionary, PrefixBounds) {
  Dictionary d = open(write_keys({b("a"), b("a\xFF"), b("a\xFF\x01"), b("b"), b("\xFF\xFF"), b("\xFF\xFF\x01")}));
  EXPECT_EQ(stream_all(d.keys_with_prefix(b("a\xFF"))), (std::vector<Bytes>{b("a\xFF"), b("a\xFF\x01")}));
  // A prefix of 0xFF bytes has no upper bound, so the scan runs to the end of the table.
  EXPECT_EQ(stream_all(d.keys_with_prefix(b("\xFF\xFF"))).size(), 2u);
  EXPECT_EQ(stream_all(d.keys_with_prefix(b(""))).size(), 6u);
}

TEST(Dictionary, OrdBoundsForKeyBounds) {
  auto keys = many_keys(20);
  Dictionary d = open(write_keys(keys));
  using K = KeyBound::Kind;
  Bytes absent_before_7 = keys[7];
  absent_before_7.back() = 0;  // sorts between keys 6 and 7
  // Key 7 exists, so its Excluded kind is kept; the absent key resolves to 7 and turns Included
  // into Excluded.
  auto r = d.ord_bounds_for_key_bounds({K::Excluded, keys[7]}, {K::Included, absent_before_7});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, (OrdBound{K::Excluded, 7}));
  EXPECT_EQ(r->second, (OrdBound{K::Excluded, 7}));
  r = d.ord_bounds_for_key_bounds({K::Excluded, absent_before_7}, {K::Unbounded, {}});
  EXPECT_EQ(r->first, (OrdBound{K::Included, 7}));
  EXPECT_EQ(r->second, (OrdBound{}));
}

TEST(Dictionary, RangeValues) {
  Bytes out;
  common::VecWriter sink(out);
  SSTableWriter<RangeValueWriter> writer(sink);
  std::vector<Bytes> keys = many_keys(3000);
  uint64_t pos = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(writer.insert(keys[i], common::ByteRange{pos, pos + i % 17}));
    pos += i % 17;
  }
  ASSERT_TRUE(writer.finish());
  // The footer doesn't record the value kind, so the caller must name the one used for writing.
  Dictionary d = open(out, ValueKind::Range);
  auto s = d.stream_builder().open_stream();
  pos = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(*s->advance());
    ASSERT_EQ(s->value(), (common::ByteRange{pos, pos + i % 17}));
    pos += i % 17;
  }
  EXPECT_FALSE(*s->advance());
}

TEST(Dictionary, FooterErrors) {
  Bytes bytes = write_keys({b("a")});
  Bytes v4 = bytes;
  // Low byte of the version, which fills the last four bytes.
  v4[v4.size() - 4] = 4;
  auto d = Dictionary::from_bytes(common::HeldBytes(v4));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind(), common::IoErrorKind::Other);
  EXPECT_EQ(d.error().message(), "Unsupported sstable version, expected one of [2, 3], found 4");
  EXPECT_EQ(Dictionary::from_bytes(common::HeldBytes(Bytes(19, 0))).error().kind(), common::IoErrorKind::UnexpectedEof);
  Bytes past = bytes;
  past[bytes.size() - 20] = 200;  // index offset past the footer
  EXPECT_EQ(Dictionary::from_bytes(common::HeldBytes(past)).error().message(), "SSTable corruption");
}

// Every truncation and every single-byte change of a multi-block table either opens and
// streams to an error or an end, or is refused: never a crash or an out-of-bounds read
// (this runs under the sanitizers in CI).
TEST(Dictionary, DamagedTablesGiveErrorsNotCrashes) {
  const Bytes bytes = write_keys(many_keys(800));
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(3);
  auto exercise = [](const Bytes& damaged) {
    // The table was written without values; reading it as Range makes the value decoder work on
    // unsuited bytes even where nothing was damaged.
    auto d = Dictionary::from_bytes(common::HeldBytes(damaged), ValueKind::Range);
    if (!d) return;
    auto s = d->stream_builder().open_stream();
    if (s) {
      // More than the 800 keys written, but bounded in case damage makes the stream run on.
      for (int i = 0; i < 2000; ++i) {
        auto more = s->advance();
        if (!more || !*more) break;
        (void)s->value();
      }
    }
    (void)d->ordinal_of_key(b("key00001000-2"));
    Bytes term;
    (void)d->ord_to_term(77, term);
  };
  for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 300) exercise(Bytes(bytes.begin(), bytes.begin() + cut));
  for (int i = 0; i < 1500; ++i) {
    Bytes damaged = bytes;
    // XOR with a value from 1 to 255 is sure to change the byte.
    damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    exercise(damaged);
  }
  // A stream over a cut block reports the error instead of ending quietly.
  Bytes cut = bytes;
  cut[0] = 0xFF;  // first block's length now points past the block section
  cut[1] = 0xFF;
  auto d = Dictionary::from_bytes(common::HeldBytes(cut));
  // Opening reads the footer and the index but no blocks, so the damage shows up at the first
  // advance.
  ASSERT_TRUE(d);
  auto s = d->stream_builder().open_stream();
  ASSERT_TRUE(s);
  auto more = s->advance();
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().message(), "failed to read block content");
}

// A version-2 table: the same blocks, with the older index (itself a run of blocks whose
// keys are the bound keys and whose values are the block addresses).
TEST(Dictionary, ReadsVersion2Tables) {
  const auto keys = many_keys(3000);
  const Bytes v3 = write_keys(keys);
  const uint64_t index_offset = v3[v3.size() - 20] | uint64_t{v3[v3.size() - 19]} << 8 | uint64_t{v3[v3.size() - 18]} << 16;
  Bytes table(v3.begin(), v3.begin() + static_cast<long>(index_offset));
  // Walk the blocks: their byte ranges, first ordinals and last keys.
  std::vector<BlockEntry> blocks;
  uint64_t ord = 0;
  for (uint64_t at = 0;;) {
    const uint32_t len = table[at] | table[at + 1] << 8 | table[at + 2] << 16 | uint32_t{table[at + 3]} << 24;
    if (len == 0) break;
    // Given one block at a time, the reader ends at that block's last key, which becomes the bound
    // key.
    DeltaReader reader(common::HeldBytes(Bytes(table.begin() + static_cast<long>(at), table.begin() + static_cast<long>(at + 4 + len))),
                       ValueKind::Empty);
    BlockEntry e{{}, {at, at + 4 + len, ord}};
    while (*reader.advance()) e.bound_key.assign(reader.key().begin(), reader.key().end()), ++ord;
    blocks.push_back(e);
    at += 4 + len;
  }
  ASSERT_GE(blocks.size(), 2u);
  Bytes payload;
  Leb128::append(blocks.size(), payload);
  Leb128::append(0, payload);
  uint64_t prev_ord = 0;
  for (const auto& e : blocks) {
    // Blocks are adjacent, so their lengths and the steps between first ordinals are enough to
    // rebuild the addresses.
    Leb128::append(e.addr.end - e.addr.start, payload);
    Leb128::append(e.addr.first_ord - prev_ord, payload);
    prev_ord = e.addr.first_ord;
  }
  for (const auto& e : blocks) {
    payload.push_back(0x01);
    Leb128::append(0, payload);
    Leb128::append(e.bound_key.size(), payload);
    payload.insert(payload.end(), e.bound_key.begin(), e.bound_key.end());
  }
  // One more than the payload, for the flag pushed below as 0, uncompressed.
  const uint32_t len = static_cast<uint32_t>(payload.size() + 1);
  for (int i = 0; i < 4; ++i) table.push_back(static_cast<uint8_t>(len >> (8 * i)));
  table.push_back(0);
  table.insert(table.end(), payload.begin(), payload.end());
  // Version 2 has no FST length field, so the footer follows the index at once.
  for (int i = 0; i < 8; ++i) table.push_back(static_cast<uint8_t>(index_offset >> (8 * i)));
  for (int i = 0; i < 8; ++i) table.push_back(static_cast<uint8_t>(keys.size() >> (8 * i)));
  table.insert(table.end(), {2, 0, 0, 0});

  Dictionary d = open(table);
  EXPECT_EQ(stream_all(d.stream_builder()), keys);
  for (size_t i = 0; i < keys.size(); i += 211) {
    EXPECT_EQ(d.ordinal_of_key(keys[i])->ord, i);
    Bytes term;
    ASSERT_TRUE(*d.ord_to_term(i, term));
    EXPECT_EQ(term, keys[i]);
  }
  EXPECT_EQ(stream_all(d.range(keys[1500], std::nullopt)).size(), 1500u);
}

}  // namespace
}  // namespace teralith::sstable
