/*
 * Tests the tracking, naming and describing of segments. An Inventory hands out handles and lists
 * the objects that some handle still keeps alive; segment metas are tracked in the same way, so
 * every derived meta counts as an object of its own. A SegmentId is 16 bytes with several text
 * forms, and its hex form is the stem of a segment's file names.
 */
#include "teralith/index/segment_meta.hpp"

#include <gtest/gtest.h>

#include <set>

namespace teralith {
namespace {

// Bytes after the prefix take the value of `fill`. The prefix may hold at most 16 bytes, since the
// index is not checked.
SegmentId id_with_prefix(std::initializer_list<uint8_t> prefix, uint8_t fill = 0) {
  SegmentId::Bytes bytes;
  bytes.fill(fill);
  size_t i = 0;
  for (uint8_t b : prefix) bytes[i++] = b;
  return SegmentId::from_bytes(bytes);
}

TEST(Inventory, ListsOnlyLiveObjectsAndPurgesWhenHalfAreDead) {
  struct Case {
    int dropped;
    size_t entries_after_next_lock;
  };
  // Entries are purged once at least half of them are dead: with 5 of 10 dropped 5 remain, with 6
  // dropped 4 remain, but with 4 dropped all 10 stay. The list leaves out dead objects in either
  // case.
  for (Case c : {Case{5, 5}, Case{6, 4}, Case{4, 10}}) {
    Inventory<int> inventory;
    std::vector<TrackedObject<int>> held;
    for (int i = 0; i < 10; ++i) held.push_back(inventory.track(i));
    held.erase(held.begin(), held.begin() + c.dropped);
    EXPECT_EQ(inventory.list().size(), static_cast<size_t>(10 - c.dropped));  // even before a purge
    EXPECT_EQ(inventory.num_entries(), c.entries_after_next_lock) << c.dropped;
  }
  Inventory<int> empty;
  EXPECT_TRUE(empty.list().empty());
  EXPECT_EQ(empty.num_entries(), 0u);
}

TEST(Inventory, CopiesKeepTheObjectAlive) {
  Inventory<std::string> inventory;
  auto first = inventory.track("a");
  auto copy = first;
  { auto gone = inventory.track("b"); }
  // Reassigning `first` releases only one of two handles to "a", so `copy` keeps it alive, while
  // "b" died with its block. The list keeps the order of tracking.
  first = inventory.track("c");
  auto live = inventory.list();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(*live[0], "a");
  EXPECT_EQ(*live[1], "c");
}

TEST(SegmentId, TextForms) {
  const SegmentId id = id_with_prefix({0x0A, 0x1B, 0xC2, 0x3D}, 0xEE);
  EXPECT_EQ(id.short_uuid_string(), "0a1bc23d");
  EXPECT_EQ(id.display(), "Seg(0a1bc23d)");
  EXPECT_EQ(id.uuid_string(), "0a1bc23deeeeeeeeeeeeeeeeeeeeeeee");
  EXPECT_EQ(id.hyphenated_string(), "0a1bc23d-eeee-eeee-eeee-eeeeeeeeeeee");
}

TEST(SegmentId, ReadsEveryStandardForm) {
  const SegmentId id = id_with_prefix({0x0A, 0x1B, 0xC2, 0x3D}, 0xEE);
  for (const std::string text :
       {"0a1bc23deeeeeeeeeeeeeeeeeeeeeeee", "0A1BC23DEEEEEEEEEEEEEEEEEEEEEEEE", "0a1bc23d-eeee-eeee-eeee-eeeeeeeeeeee",
        "{0a1bc23d-eeee-eeee-eeee-eeeeeeeeeeee}", "urn:uuid:0a1bc23d-eeee-eeee-eeee-eeeeeeeeeeee"}) {
    auto parsed = SegmentId::from_uuid_string(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, id);
  }
  // In turn: empty, too short, a letter that is not a hex digit, and a first hyphen one place too
  // late.
  for (const std::string text : {"", "0a1bc23d", "0a1bc23dXeeeeeeeeeeeeeeeeeeeeeee", "0a1bc23de-eee-eeee-eeee-eeeeeeeeeeee"}) {
    auto parsed = SegmentId::from_uuid_string(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().starts_with("UUID parsing failed: ")) << parsed.error();
  }
}

TEST(SegmentId, RandomIdsAreVersion4AndOrderedByBytes) {
  std::set<SegmentId> seen;
  for (int i = 0; i < 100; ++i) {
    const SegmentId id = SegmentId::generate_random();
    // A version 4 UUID has 4 in the upper half of byte 6 and the bits 10 at the top of byte 8.
    // Byte 6 begins at hex digit 12.
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    EXPECT_EQ(id.bytes()[8] >> 6, 2);
    EXPECT_EQ(id.uuid_string()[12], '4');
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
  // The first byte decides, however large the bytes after it are.
  EXPECT_LT(id_with_prefix({0x01}, 0xFF), id_with_prefix({0xFE}, 0x00));
}

TEST(SegmentMeta, FileNamesAndDeletes) {
  SegmentMetaInventory inventory;
  const SegmentId id = id_with_prefix({0xAB});
  // with_max_doc returns a new meta, and the one it was made from dies at the end of this
  // statement. That is why the inventory later lists 2 metas and not 3.
  auto meta = SegmentMeta::track(inventory, InnerSegmentMeta{id, 0, std::nullopt}).with_max_doc(10);
  const std::string hex = id.uuid_string();
  // Without deletes, the delete file is listed under opstamp 0; setting deletes at opstamp 42
  // replaces that name.
  EXPECT_EQ(meta.list_files(), (std::set<std::string>{hex + ".idx", hex + ".pos", hex + ".fast", hex + ".fieldnorm",
                                                       hex + ".term", hex + ".store", hex + ".0.del"}));
  auto deleted = meta.with_delete_meta(10, 42);  // every document deleted is allowed
  EXPECT_EQ(deleted.relative_path(SegmentComponent::Delete), hex + ".42.del");
  EXPECT_FALSE(deleted.list_files().contains(hex + ".0.del"));
  EXPECT_EQ(deleted.num_docs(), 0u);
  EXPECT_EQ(meta.num_docs(), 10u);
  EXPECT_EQ(inventory.list().size(), 2u);  // both derived metas are tracked
  EXPECT_EQ(deleted.inner().debug(),
            "InnerSegmentMeta { segment_id: Seg(ab000000), max_doc: 10, deletes: Some(DeleteMeta { "
            "num_deleted_docs: 10, opstamp: 42 }) }");
}

// Deletes may not exceed max_doc, so 6 of 5 aborts, and max_doc may be set only while a segment
// has no deletes. The expected text is a regular expression, hence the escaped parentheses.
TEST(SegmentMetaDeathTest, PreconditionsStopTheProgram) {
  SegmentMetaInventory inventory;
  auto meta = SegmentMeta::track(inventory, InnerSegmentMeta{SegmentId::generate_random(), 5, std::nullopt});
  EXPECT_DEATH(meta.with_delete_meta(6, 1), "There cannot be more deleted docs than there are docs.");
  auto fresh = SegmentMeta::track(inventory, InnerSegmentMeta{SegmentId::generate_random(), 0, DeleteMeta{0, 1}});
  EXPECT_DEATH(fresh.with_max_doc(3), "assertion failed: self.tracked.deletes.is_none\\(\\)");
}

}  // namespace
}  // namespace teralith
