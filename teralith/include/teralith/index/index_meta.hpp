// IndexMeta: the committed state of an index, and meta.json, the file that keeps it.
//
// File layout: UTF-8 JSON, pretty-printed (two spaces a level, `"key": value`, empty
// containers as [] and {}), then one line feed:
//   {
//     "index_settings": {
//       "docstore_compression": "lz4",              "lz4" | "none"
//       "docstore_compress_dedicated_thread": false, only when false
//       "docstore_blocksize": 16384
//     },
//     "segments": [                                  in commit order
//       { "segment_id": "<8-4-4-4-12 hex>", "max_doc": 3,
//         "deletes": null | { "num_deleted_docs": 1, "opstamp": 7 } }
//     ],
//     "schema": [ … the schema's JSON form … ],
//     "opstamp": 0,
//     "payload": "…"                                 only when present
//   }
// Reading is tolerant: keys in any order, unknown keys skipped, each record also accepted
// as an array of its values; repeated and missing required keys are refused.
//
// A commit (save_metas) is durable in this order: every file it names was synced when its
// writer was terminated; the folder is synced; meta.json is written to a temporary file,
// synced and renamed over the old one; the folder is synced again. Garbage collection may
// run only after that.
//
// Thread safety: IndexMeta is a snapshot value; loading takes no lock.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "teralith/core/opstamp.hpp"
#include "teralith/directory/directory.hpp"
#include "teralith/error.hpp"
#include "teralith/index/index_settings.hpp"
#include "teralith/index/segment_meta.hpp"
#include "teralith/schema/schema.hpp"

namespace teralith {

inline constexpr const char* kMetaFileName = "meta.json";

struct IndexMeta {
  IndexSettings index_settings;
  std::vector<SegmentMeta> segments;
  Schema schema;
  Opstamp opstamp = 0;
  std::optional<std::string> payload;

  // The meta of a new, empty index.
  static IndexMeta with_schema(Schema schema, IndexSettings settings = {});

  // The file's text without the final line feed.
  std::string serialize() const;
};

// Reads meta.json through `directory` and registers its segments in `inventory`
// (nothing is registered unless the whole file parsed).
Result<IndexMeta> load_metas(const Directory& directory, SegmentMetaInventory& inventory);

// Publishes `metas` as the committed state (see the durability order above).
Result<void> save_metas(const IndexMeta& metas, const Directory& directory);

// Writes the meta file of a new, empty index, then syncs the folder once more.
Result<void> save_new_metas(const Schema& schema, const IndexSettings& settings, const Directory& directory);

}  // namespace teralith
