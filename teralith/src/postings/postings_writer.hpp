#pragma once

// PostingsWriter: the in-memory postings of one field of a segment being built. It
// records the field's term occurrences into the segment's IndexingContext and, when the
// segment is written, replays the field's terms into its FieldSerializer.
//
// Thread safety: none; a writer belongs to the one indexing worker building its segment.

#include <cstdint>
#include <span>
#include <string>

#include "postings/field_serializer.hpp"
#include "postings/indexing_context.hpp"
#include "postings/indexing_term.hpp"
#include "teralith/schema/json_term.hpp"
#include "teralith/tokenizer/tokenizer_api.hpp"
#include "teralith/postings/doc_set.hpp"
#include "teralith/schema/field.hpp"
#include "teralith_common/io_error.hpp"
#include "teralith_stacker/addr.hpp"

namespace teralith {

// Tokens longer than this are dropped and not counted: with its field head such a token
// would not fit a term index key (65,535 bytes), and a key cut short is another term.
inline constexpr size_t MAX_TOKEN_LEN = 65530;

// One term of a field, as the segment writer hands it to serialization.
struct TermEntry {
  Field field;
  // JSON-object fields: the rank of the term's path among the segment's paths in sorted
  // order. 0 for other fields.
  uint32_t path_id = 0;
  // The term's value bytes; in a JSON-object field the value's type code comes first.
  // They point into the term index's arena.
  std::span<const uint8_t> term;
  // The term's recorder, in the term index's arena.
  stacker::Addr recorder_addr;
  // The first eight bytes of `term` as a big-endian number, zeros after a shorter term:
  // sorting orders most terms by it alone, without reading their bytes from the arena
  // (four bytes left many words of a shared stem to the byte comparison).
  uint64_t term_prefix = 0;
};

class PostingsWriter {
 public:
  virtual ~PostingsWriter() = default;

  // One occurrence of `term` (the bytes the term index is keyed by) in `doc` at
  // `position`. Finds or creates the term's recorder and records the occurrence; adds one
  // to total_num_tokens.
  // A `doc` below one recorded before for the term is refused (kind invalid input) and
  // nothing is recorded; the segment being built is then to be abandoned.
  virtual common::IoResult<void> record_term(DocId doc, uint32_t position, std::span<const uint8_t> term, IndexingContext& ctx) = 0;

  // Records every token of one text value: each kept token's text is appended to the
  // term buffer's current bytes (the field head, or a JSON path's head), at position
  // `position.end_position` plus the token's own position. Afterwards the position moves
  // past the value's last token plus a gap of one, so that a phrase never matches across
  // two values, and num_tokens grows by the tokens kept. The term buffer is given back
  // as it came. Tokens over MAX_TOKEN_LEN bytes, and tokens that would make a key over
  // kMaxTermKeyLen bytes, are dropped.
  // A position beyond what a segment can hold (2^32 − 2) is refused (kind invalid
  // input); the tokens before it are recorded, so the segment is to be abandoned.
  virtual common::IoResult<void> index_text(DocId doc, TokenStream& stream, IndexingTerm& term, IndexingContext& ctx,
                                            IndexingPosition& position) = 0;

  // Replays the field's terms, in the order given, into `serializer` (between the
  // caller's InvertedIndexSerializer::new_field and FieldSerializer::close).
  // `json_paths` holds the segment's JSON path texts by path id (ordered rank); only
  // JSON-object fields read it. The first error of the serializer ends the replay and is
  // returned unchanged.
  // REQUIRES: `entries` are the field's terms, strictly increasing by their dictionary
  // keys, and their recorders were written by this writer into `ctx`.
  virtual common::IoResult<void> serialize(std::span<const TermEntry> entries, std::span<const std::string> json_paths,
                                           IndexingContext& ctx, FieldSerializer& serializer) = 0;

  // The number of record_term calls received (for a JSON-object field, those of both of
  // its inner writers).
  virtual uint64_t total_num_tokens() const = 0;
};

}  // namespace teralith
