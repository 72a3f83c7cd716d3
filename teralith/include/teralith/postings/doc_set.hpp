// DocSet: a forward-only iterator over the increasing document numbers of one segment.
//
// Contract kept by every implementation (postings here, scorers in the query layer):
//   - a new doc set already stands on its first document, or on DOC_END when empty;
//   - advance moves to the next document and returns it; DOC_END at the end and on
//     every later call;
//   - seek(target) moves to the first document >= target, never backwards: a current
//     document already >= target is returned unchanged;
//   - seek_exact(target) stands on target when it is in the set (found); otherwise the
//     returned document is a lower bound of the first document above target and the
//     caller must seek before using the set again; a target >= DOC_END is never found
//     and moves nothing;
//   - fill_buffer copies the current document and advances, up to 64 times, stopping
//     before DOC_END;
//   - count and count_including_deleted consume the set from the current document on.
//
// Thread safety: a doc set is used by one thread at a time.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "teralith_common/alive_bitset.hpp"

namespace teralith {

using DocId = uint32_t;

// The document number an exhausted doc set reports; every real document is below it.
inline constexpr DocId DOC_END = 2147483647;
inline constexpr size_t COLLECT_BLOCK_BUFFER_LEN = 64;

struct SeekExactResult {
  bool found;
  DocId doc;
};

// Whether `doc` is alive; a document outside the set's range (only damaged postings
// produce one) counts as deleted.
inline bool is_alive_doc(const common::AliveBitSet& alive, DocId doc) {
  return doc < alive.bitset().max_value() && alive.is_alive(doc);
}

class DocSet {
 public:
  virtual ~DocSet() = default;

  virtual DocId advance() = 0;
  virtual DocId seek(DocId target);
  virtual SeekExactResult seek_exact(DocId target);
  virtual size_t fill_buffer(std::span<DocId, COLLECT_BLOCK_BUFFER_LEN> buffer);
  virtual DocId doc() const = 0;
  virtual uint32_t size_hint() const = 0;
  virtual uint64_t cost() const { return size_hint(); }
  virtual uint32_t count(const common::AliveBitSet& alive);
  virtual uint32_t count_including_deleted();
};

}  // namespace teralith
