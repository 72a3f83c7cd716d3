#pragma once

// IndexingContext: the in-memory inverted index of a segment being built.
//
// The term index maps every distinct term bytes of the segment (as the indexer builds
// them) to the term's recorder, a fixed-size record kept next to the key in the index's
// own arena; each recorder's byte list grows in the postings arena. Nothing is freed
// before the whole context is dropped with its segment writer, and every Addr handed out
// stays valid until then.
//
// Thread safety: none; a context belongs to the one indexing worker building its segment.

#include <cstddef>

#include "postings/recorder.hpp"
#include "teralith_stacker/arena_hashmap.hpp"
#include "teralith_stacker/memory_arena.hpp"

namespace teralith {

struct IndexingContext {
  // A term index of 4 slots.
  IndexingContext() = default;
  // A term index whose table has the largest power of two of slots not above
  // `table_capacity`. REQUIRES: table_capacity > 0.
  explicit IndexingContext(size_t table_capacity)
      : term_index(stacker::ArenaHashMap::with_capacity(table_capacity)) {}

  // 8 bytes per slot of the term table plus the bytes both arenas handed out (pages left
  // behind counted whole).
  size_t mem_usage() const { return term_index.mem_usage() + term_index.arena().used_bytes() + arena.used_bytes(); }

  stacker::ArenaHashMap term_index;
  // The postings arena: the recorders' byte lists.
  stacker::MemoryArena arena;
  // Replay scratch, reused for every term of every field.
  PostingsBuffers buffers;
};

}  // namespace teralith
