/*
 * Maps term bytes to a TermInfo in two steps: an FST gives the ordinal of a term, and the
 * TermInfoStore gives the entry at that ordinal. A section holds the FST, the store, a u64 store
 * length, a u32 version and, in typed sections, a u32 dictionary type, so it is opened from its
 * end. The builder sends the FST to the section and keeps the term infos back until finish.
 * TermStreamerBuilder turns bounds and an optional automaton into a TermStreamer, which looks up
 * the info of each term it meets.
 */
#include "teralith/termdict/term_dictionary.hpp"

#include <string>

#include "heldbytes/panic.hpp"
#include "teralith_common/binary_serializable.hpp"
#include "teralith_common/try.hpp"

namespace teralith {
namespace {

std::string_view dictionary_type_name(DictionaryType t) { return t == DictionaryType::Fst ? "Fst" : "SSTable"; }

common::IoError other(std::string message) { return common::IoError(common::IoErrorKind::Other, std::move(message)); }

// The FST error inside an I/O error of kind other; a sink failure passes unchanged.
common::IoError fst_error_to_io(const fst::Error& e) {
  if (const auto* io = e.io()) return *io;
  return other(e.display());
}

}  // namespace

// Gives the smallest key above all keys with this prefix: 61 62 gives 61 63, and 61 FF gives 62,
// since a trailing FF cannot be raised and is dropped. An empty prefix or one of only FF bytes has
// no such key.
std::optional<std::vector<uint8_t>> prefix_end(std::span<const uint8_t> prefix) {
  std::vector<uint8_t> end(prefix.begin(), prefix.end());
  while (!end.empty() && end.back() == 0xFF) end.pop_back();
  if (end.empty()) return std::nullopt;
  end.back() += 1;
  return end;
}

TeralithError fst_error_to_teralith(const fst::Error& error) {
  if (const auto* io = error.io()) return TeralithError(*io);
  return TeralithError::data_corruption_comment(error.display());
}

common::IoResult<TermDictionary> TermDictionary::open(const common::FileSlice& section) {
  if (section.num_bytes() < 4) return std::unexpected(common::unexpected_eof());
  auto [rest, type_slice] = section.split_from_end(4);
  auto type_bytes = FW_TRY(type_slice.read_bytes());
  const uint32_t type = common::load_le<uint32_t>(type_bytes.as_span());
  if (type == static_cast<uint32_t>(DictionaryType::SSTable)) {
    return std::unexpected(other("Unsupported dictionary type, compiled teralith with " +
                                 std::string(dictionary_type_name(DictionaryType::Fst)) + ", but got " +
                                 std::string(dictionary_type_name(DictionaryType::SSTable))));
  }
  if (type != static_cast<uint32_t>(DictionaryType::Fst)) {
    return std::unexpected(other("Unsupported dictionary type, found " + std::to_string(type)));
  }
  return open_without_type(rest);
}

// The trailer takes 12 bytes. In a section of 112 bytes with a store length of 40, the remaining
// 100 bytes split into 60 for the FST and 40 for the store.
common::IoResult<TermDictionary> TermDictionary::open_without_type(const common::FileSlice& section) {
  if (section.num_bytes() < 12) return std::unexpected(common::unexpected_eof());
  auto [rest, trailer_slice] = section.split_from_end(12);
  auto trailer = FW_TRY(trailer_slice.read_bytes());
  const uint64_t store_len = common::load_le<uint64_t>(trailer.as_span());
  const uint32_t version = common::load_le<uint32_t>(trailer.as_span().subspan(8));
  if (version != FST_TERMDICT_VERSION) {
    return std::unexpected(other("Unsupported fst version, expected " + std::to_string(FST_TERMDICT_VERSION) +
                                 ", found " + std::to_string(version)));
  }
  if (store_len > rest.num_bytes()) return std::unexpected(common::unexpected_eof());
  auto [fst_slice, store_slice] = rest.split_from_end(store_len);
  auto fst_bytes = FW_TRY(fst_slice.read_bytes());
  auto fst = fst::Fst::open(std::move(fst_bytes));
  if (!fst) return std::unexpected(common::invalid_data("Fst data is corrupted: " + fst.error().debug()));
  auto store = FW_TRY(TermInfoStore::open(store_slice));
  return TermDictionary(std::move(*fst), std::move(store));
}

// The bytes are built once, on the first call, and each call opens a dictionary over them.
// finish(false) leaves out the type, as open_without_type expects.
TermDictionary TermDictionary::empty() {
  static const heldbytes::HeldBytes bytes = [] {
    std::vector<uint8_t> out;
    common::VecWriter writer(out);
    auto builder = TermDictionaryBuilder::create(writer);
    if (!builder || !builder->finish(false)) heldbytes::panic("building the empty term dictionary failed");
    return heldbytes::HeldBytes(std::move(out));
  }();
  auto dict = open_without_type(common::FileSlice(bytes));
  if (!dict) heldbytes::panic("opening the empty term dictionary failed");
  return std::move(*dict);
}

Result<std::optional<uint64_t>> TermDictionary::term_ord(std::span<const uint8_t> key) const {
  auto ord = fst_.get(key);
  if (!ord) return std::unexpected(fst_error_to_teralith(ord.error()));
  return *ord;
}

Result<std::optional<TermInfo>> TermDictionary::get(std::span<const uint8_t> key) const {
  auto ord = FW_TRY(term_ord(key));
  if (!ord) return std::optional<TermInfo>{};
  // Checked here because TermInfoStore::get reports such an ordinal as an invalid argument,
  // whereas one that came from the FST means damaged data.
  if (*ord >= num_terms()) {
    return std::unexpected(TeralithError::data_corruption_comment(
        "term dictionary: term ordinal " + std::to_string(*ord) + " beyond its " + std::to_string(num_terms()) +
        " terms"));
  }
  auto info = FW_TRY(term_info_from_ord(*ord));
  return std::optional<TermInfo>(info);
}

TermStreamerBuilder TermDictionary::range() const { return TermStreamerBuilder(*this, nullptr); }

Result<TermStreamer> TermDictionary::stream() const { return range().into_stream(); }

TermStreamerBuilder TermDictionary::search(std::shared_ptr<const fst::Automaton> automaton) const {
  return TermStreamerBuilder(*this, std::move(automaton));
}

// Moves the bounds, the automaton and the dictionary out, so a builder gives one stream.
Result<TermStreamer> TermStreamerBuilder::into_stream() {
  auto stream = fst::FstStream::open(dictionary_.fst(), std::move(automaton_), std::move(lower_), std::move(upper_));
  if (!stream) return std::unexpected(fst_error_to_teralith(stream.error()));
  return TermStreamer(std::move(*stream), std::move(dictionary_));
}

// done_ makes the end final: after the last term or an error, further calls return false. On an
// error key_ and term_ord_ may already belong to the failing term while term_info_ is still the
// previous one, so read them only after a return of true.
Result<bool> TermStreamer::advance() {
  if (done_) return false;
  auto item = stream_.next();
  if (!item) {
    done_ = true;
    return std::unexpected(fst_error_to_teralith(item.error()));
  }
  if (!*item) {
    done_ = true;
    return false;
  }
  key_.assign((*item)->key.begin(), (*item)->key.end());
  term_ord_ = (*item)->output;
  if (term_ord_ >= dictionary_.num_terms()) {
    done_ = true;
    return std::unexpected(TeralithError::data_corruption_comment(
        "term dictionary: term ordinal " + std::to_string(term_ord_) + " beyond its " +
        std::to_string(dictionary_.num_terms()) + " terms"));
  }
  auto info = dictionary_.term_info_from_ord(term_ord_);
  if (!info) {
    done_ = true;
    return std::unexpected(info.error());
  }
  term_info_ = *info;
  return true;
}

// The builder borrows section, which must outlive it.
common::IoResult<TermDictionaryBuilder> TermDictionaryBuilder::create(common::Write& section) {
  auto fst = fst::FstBuilder::create(std::make_unique<common::BorrowedWriter>(section), 0);
  if (!fst) return std::unexpected(fst_error_to_io(fst.error()));
  return TermDictionaryBuilder(std::move(*fst), section);
}

common::IoResult<void> TermDictionaryBuilder::insert_key(std::span<const uint8_t> key) {
  // The ordinal is the number of keys inserted before, and it moves on only after a success, so
  // ordinals have no gaps.
  if (auto r = fst_.insert(key, num_terms_); !r) return std::unexpected(fst_error_to_io(r.error()));
  ++num_terms_;
  return {};
}

// Call once for each key, in key order: the store finds an entry by its position alone, which must
// equal the ordinal that insert_key gave.
common::IoResult<void> TermDictionaryBuilder::insert_value(const TermInfo& info) {
  return term_info_store_.write_term_info(info);
}

common::IoResult<void> TermDictionaryBuilder::finish(bool with_type) {
  // The FST must be complete before the store follows it in the same section.
  if (auto r = fst_.finish(); !r) return std::unexpected(fst_error_to_io(r.error()));
  auto store_len = FW_TRY(term_info_store_.serialize(*section_));
  FW_TRY(common::write_le<uint64_t>(store_len, *section_));
  FW_TRY(common::write_le<uint32_t>(FST_TERMDICT_VERSION, *section_));
  if (with_type) return common::write_le<uint32_t>(static_cast<uint32_t>(DictionaryType::Fst), *section_);
  return {};
}

}  // namespace teralith
