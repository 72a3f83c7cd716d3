// TermDictionary: one field's terms in one segment, in increasing byte order, each with
// its ordinal (0, 1, 2, ...) and its TermInfo.
//
// Section layout (one section of the segment's .term composite file), read from its end
// (little-endian):
//   last 4 bytes   u32  dictionary type: 1 = Fst (this layout), 2 = SSTable (not readable here)
//   4 before       u32  FST_TERMDICT_VERSION, must be 1
//   8 before       u64  S: byte size of the term info store
//   S before       the term info store (term_info_store.hpp)
//   from the start the FST (teralith_fst): term bytes to term ordinal, type 0
//
// Opening reads only the trailers and the store header; the FST and the store are used in
// place. Look-ups of absent terms give none; damaged bytes met by a look-up or a stream
// give DataCorruption.
//
// Thread safety: a TermDictionary is immutable and shared; any number of threads may look
// terms up and open streams at once. A TermStreamer is used by one thread.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "teralith/error.hpp"
#include "teralith/postings/term_info.hpp"
#include "teralith/termdict/term_info_store.hpp"
#include "teralith_common/file_slice.hpp"
#include "teralith_common/write.hpp"
#include "teralith_fst/automaton.hpp"
#include "teralith_fst/builder.hpp"
#include "teralith_fst/fst.hpp"
#include "teralith_fst/stream.hpp"

namespace teralith {

enum class DictionaryType : uint32_t { Fst = 1, SSTable = 2 };
inline constexpr uint32_t FST_TERMDICT_VERSION = 1;

// The smallest byte string above every string that starts with `prefix`: trailing 0xFF
// bytes dropped, the last remaining byte plus one; none when nothing remains.
std::optional<std::vector<uint8_t>> prefix_end(std::span<const uint8_t> prefix);

// An FST error as an engine error: damaged bytes are DataCorruption, a sink failure stays
// an I/O error.
TeralithError fst_error_to_teralith(const fst::Error& error);

class TermStreamer;
class TermStreamerBuilder;

class TermDictionary {
 public:
  static common::IoResult<TermDictionary> open(const common::FileSlice& section);
  // A dictionary without terms (its bytes are built once per process).
  static TermDictionary empty();

  Result<std::optional<uint64_t>> term_ord(std::span<const uint8_t> key) const;
  Result<std::optional<TermInfo>> get(std::span<const uint8_t> key) const;
  Result<std::optional<TermInfo>> get(std::string_view key) const {
    return get(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  }
  // REQUIRES: ord < num_terms().
  Result<TermInfo> term_info_from_ord(uint64_t ord) const { return term_info_store_.get(ord); }
  uint64_t num_terms() const { return term_info_store_.num_terms(); }
  const fst::Fst& fst() const { return fst_; }

  // All terms (unbounded, every term accepted), to be narrowed by the builder.
  TermStreamerBuilder range() const;
  // range() turned into a stream at once.
  Result<TermStreamer> stream() const;
  // The terms the automaton accepts.
  TermStreamerBuilder search(std::shared_ptr<const fst::Automaton> automaton) const;

 private:
  static common::IoResult<TermDictionary> open_without_type(const common::FileSlice& section);
  TermDictionary(fst::Fst fst, TermInfoStore store) : fst_(std::move(fst)), term_info_store_(std::move(store)) {}
  fst::Fst fst_;
  TermInfoStore term_info_store_;
};

class TermStreamerBuilder {
 public:
  TermStreamerBuilder(TermDictionary dictionary, std::shared_ptr<const fst::Automaton> automaton)
      : dictionary_(std::move(dictionary)), automaton_(std::move(automaton)) {}

  // Each replaces the earlier bound of its side; the key is copied.
  TermStreamerBuilder& ge(std::span<const uint8_t> key) { return set_lower(fst::Bound::included(key)); }
  TermStreamerBuilder& gt(std::span<const uint8_t> key) { return set_lower(fst::Bound::excluded(key)); }
  TermStreamerBuilder& le(std::span<const uint8_t> key) { return set_upper(fst::Bound::included(key)); }
  TermStreamerBuilder& lt(std::span<const uint8_t> key) { return set_upper(fst::Bound::excluded(key)); }

  // Consumes the builder.
  Result<TermStreamer> into_stream();

 private:
  TermStreamerBuilder& set_lower(fst::Bound b) {
    lower_ = std::move(b);
    return *this;
  }
  TermStreamerBuilder& set_upper(fst::Bound b) {
    upper_ = std::move(b);
    return *this;
  }
  TermDictionary dictionary_;
  std::shared_ptr<const fst::Automaton> automaton_;
  fst::Bound lower_ = fst::Bound::unbounded();
  fst::Bound upper_ = fst::Bound::unbounded();
};

class TermStreamer {
 public:
  // Moves to the next term: false when there is none (and from then on).
  Result<bool> advance();
  std::span<const uint8_t> key() const { return key_; }
  uint64_t term_ord() const { return term_ord_; }
  const TermInfo& value() const { return term_info_; }

 private:
  friend class TermStreamerBuilder;
  TermStreamer(fst::FstStream stream, TermDictionary dictionary)
      : stream_(std::move(stream)), dictionary_(std::move(dictionary)) {
    key_.reserve(100);
  }
  fst::FstStream stream_;
  TermDictionary dictionary_;
  std::vector<uint8_t> key_;
  uint64_t term_ord_ = 0;
  TermInfo term_info_;
  bool done_ = false;
};

// Writes one field's dictionary section: keys and values alternate, term by term, then
// finish writes the FST's end, the store and the trailer.
// Thread safety: one thread.
class TermDictionaryBuilder {
 public:
  // Starts the FST over `section` (its 16-byte header is written at once).
  // REQUIRES: `section` outlives the builder.
  static common::IoResult<TermDictionaryBuilder> create(common::Write& section);

  // Terms must strictly increase bytewise; a repeated term fails with the FST's
  // duplicate-key text and a smaller one with its out-of-order text (kind other).
  common::IoResult<void> insert_key(std::span<const uint8_t> key);
  common::IoResult<void> insert_value(const TermInfo& info);
  // Writes the rest of the section. With `with_type` false the dictionary-type word is
  // left out (only the built-in empty dictionary does so).
  common::IoResult<void> finish(bool with_type = true);

  uint64_t num_terms() const { return num_terms_; }

 private:
  TermDictionaryBuilder(fst::FstBuilder fst, common::Write& section) : fst_(std::move(fst)), section_(&section) {}
  fst::FstBuilder fst_;
  TermInfoStoreWriter term_info_store_;
  uint64_t num_terms_ = 0;
  common::Write* section_;
};

}  // namespace teralith
