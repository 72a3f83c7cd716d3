#pragma once

// A new index held in memory: the same files as on disk, none flushed, so tests that
// write many segments stay fast.

#include <gtest/gtest.h>

#include <memory>

#include "teralith/directory/managed_directory.hpp"
#include "teralith/directory/ram_directory.hpp"
#include "teralith/index/index.hpp"
#include "teralith/index/index_meta.hpp"

namespace teralith::testing {

// An index over `files` (copies of a RamDirectory share their files): two indexes with
// different settings can write segments side by side.
inline Index ram_index_over(const RamDirectory& files, const Schema& schema, IndexSettings settings = {}) {
  auto managed = ManagedDirectory::wrap(files.box_clone());
  EXPECT_TRUE(managed);
  if (!Index::exists(*managed).value_or(false)) {
    EXPECT_TRUE(save_new_metas(schema, settings, *managed));
  }
  return Index::open_from_metas(std::move(*managed), IndexMeta::with_schema(schema, settings), SegmentMetaInventory());
}

inline Index ram_index(const Schema& schema, IndexSettings settings = {}) {
  return ram_index_over(RamDirectory(), schema, settings);
}

}  // namespace teralith::testing
