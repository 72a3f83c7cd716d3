/*
 * Supplies cursor loops built on doc() and advance(). They start at the current document, so a
 * count covers only what remains and leaves the set at its end.
 */
#include "teralith/postings/doc_set.hpp"

namespace teralith {

DocId DocSet::seek(DocId target) {
  DocId d = doc();
  while (d < target) d = advance();
  return d;
}

SeekExactResult DocSet::seek_exact(DocId target) {
  // An exhausted set stands on DOC_END, so seeking that value would otherwise count as a match.
  if (target >= DOC_END) return {false, target};
  const DocId d = seek(target);
  return {d == target, d};
}

size_t DocSet::fill_buffer(std::span<DocId, COLLECT_BLOCK_BUFFER_LEN> buffer) {
  size_t n = 0;
  for (DocId d = doc(); n < buffer.size() && d != DOC_END; d = advance()) buffer[n++] = d;
  return n;
}

uint32_t DocSet::count(const common::AliveBitSet& alive) {
  uint32_t n = 0;
  for (DocId d = doc(); d != DOC_END; d = advance()) n += is_alive_doc(alive, d) ? 1 : 0;
  return n;
}

uint32_t DocSet::count_including_deleted() {
  uint32_t n = 0;
  for (DocId d = doc(); d != DOC_END; d = advance()) ++n;
  return n;
}

}  // namespace teralith
