#pragma once

// AddOperation: one document on its way from the index writer to an indexing worker,
// stamped with the opstamp the writer gave it.
//
// Thread safety: a plain value, moved from the caller's thread to one worker.

#include "teralith/core/opstamp.hpp"
#include "teralith/schema/compact_doc.hpp"

namespace teralith {

struct AddOperation {
  Opstamp opstamp = 0;
  CompactDoc document;
};

}  // namespace teralith
