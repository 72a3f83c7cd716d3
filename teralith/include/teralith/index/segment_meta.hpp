// SegmentMeta: the shared, read-only record of one committed segment (its id, its number
// of documents, and its deletes), registered in the index's inventory of live segment
// metas: while any handle exists the segment counts as live and its files are kept.
// Metas never change in place; every change gives a new record registered anew.
//
// Thread safety: immutable; shared freely. Registration is thread-safe.

#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "teralith/core/inventory.hpp"
#include "teralith/core/opstamp.hpp"
#include "teralith/index/segment_component.hpp"
#include "teralith/index/segment_id.hpp"

namespace teralith {

struct DeleteMeta {
  uint32_t num_deleted_docs = 0;
  Opstamp opstamp = 0;
  friend bool operator==(const DeleteMeta&, const DeleteMeta&) = default;
};

struct InnerSegmentMeta {
  SegmentId segment_id;
  uint32_t max_doc = 0;  // documents in the segment, deleted ones included
  std::optional<DeleteMeta> deletes;

  // `InnerSegmentMeta { segment_id: Seg(…), max_doc: 3, deletes: None }`.
  std::string debug() const;
  friend bool operator==(const InnerSegmentMeta&, const InnerSegmentMeta&) = default;
};

using SegmentMetaInventory = Inventory<InnerSegmentMeta>;

class SegmentMeta {
 public:
  explicit SegmentMeta(TrackedObject<InnerSegmentMeta> tracked) : tracked_(std::move(tracked)) {}
  // Registers `inner` in `inventory`.
  static SegmentMeta track(SegmentMetaInventory& inventory, InnerSegmentMeta inner) {
    return SegmentMeta(inventory.track(std::move(inner)));
  }

  const SegmentId& id() const { return tracked_->segment_id; }
  uint32_t max_doc() const { return tracked_->max_doc; }
  const std::optional<DeleteMeta>& deletes() const { return tracked_->deletes; }
  uint32_t num_deleted_docs() const { return deletes() ? deletes()->num_deleted_docs : 0; }
  // Documents not deleted.
  uint32_t num_docs() const { return max_doc() - num_deleted_docs(); }
  std::optional<Opstamp> delete_opstamp() const {
    return deletes() ? std::optional<Opstamp>(deletes()->opstamp) : std::nullopt;
  }
  bool has_deletes() const { return num_deleted_docs() > 0; }
  const InnerSegmentMeta& inner() const { return *tracked_; }

  // The file name of one component ("<32 hex>.idx", …, "<32 hex>.<opstamp>.del").
  std::string relative_path(SegmentComponent component) const;
  // The seven file names, the delete file's included (with opstamp 0 without deletes).
  std::set<std::string> list_files() const;

  // Same id, `max_doc`, no deletes, registered in the same inventory.
  // REQUIRES: max_doc() == 0 and no deletes (stops the program otherwise).
  SegmentMeta with_max_doc(uint32_t max_doc) const;
  // Same id and max_doc with the given deletes, registered in the same inventory.
  // REQUIRES: num_deleted_docs <= max_doc() (stops the program otherwise).
  SegmentMeta with_delete_meta(uint32_t num_deleted_docs, Opstamp opstamp) const;

 private:
  TrackedObject<InnerSegmentMeta> tracked_;
};

}  // namespace teralith
