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

inline Index ram_index(const Schema& schema, IndexSettings settings = {}) {
  auto managed = ManagedDirectory::wrap(std::make_unique<RamDirectory>());
  EXPECT_TRUE(managed);
  EXPECT_TRUE(save_new_metas(schema, settings, *managed));
  return Index::open_from_metas(std::move(*managed), IndexMeta::with_schema(schema, settings), SegmentMetaInventory());
}

}  // namespace teralith::testing
