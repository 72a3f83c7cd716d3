// BitSetDocSet: the set bits of a BitSet as a doc set, walked word by word with a count
// of trailing zeros; empty words are passed over by the bit set's own search.
//
// Thread safety: belongs to one thread.

#pragma once

#include "teralith/postings/doc_set.hpp"
#include "teralith_common/bitset.hpp"

namespace teralith {

class BitSetDocSet final : public DocSet {
 public:
  explicit BitSetDocSet(common::BitSet bits);

  DocId advance() override;
  DocId seek(DocId target) override;
  DocId doc() const override { return doc_; }
  uint32_t size_hint() const override { return static_cast<uint32_t>(bits_.len()); }
  uint64_t cost() const override { return bits_.len(); }

 private:
  // Stands on the lowest bit of the first non-empty word at or after `word`, or DOC_END.
  DocId go_to_word_from(size_t word);
  DocId take_lowest();

  common::BitSet bits_;
  uint64_t unvisited_ = 0;
  uint32_t word_ = 0;
  DocId doc_ = DOC_END;
};

}  // namespace teralith
