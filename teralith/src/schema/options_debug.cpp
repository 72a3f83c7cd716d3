// Names and debug forms of the option records.

#include "teralith/schema/bytes_options.hpp"
#include "teralith/schema/date_time_options.hpp"
#include "teralith/schema/facet_options.hpp"
#include "teralith/schema/index_record_option.hpp"
#include "teralith/schema/ip_options.hpp"
#include "teralith/schema/json_object_options.hpp"
#include "teralith/schema/numeric_options.hpp"
#include "teralith/schema/text_options.hpp"
#include "teralith_common/debug_text.hpp"

namespace teralith {

namespace {
// Gives a const char*, which cannot be added to a string literal, so the debug methods start from
// a std::string where a flag comes first.
const char* b(bool v) { return v ? "true" : "false"; }

// An absent indexing record prints as None, a present one as its own debug text inside Some(...).
std::string debug_indexing(const std::optional<TextFieldIndexing>& indexing) {
  return indexing ? "Some(" + indexing->debug() + ")" : "None";
}
}  // namespace

// These names go into the schema JSON as the "record" value. They must stay the same as those in
// index_record_option_from_name and in the name table the schema reader uses, or stored schemas
// stop loading.
std::string_view index_record_option_name(IndexRecordOption o) {
  switch (o) {
    case IndexRecordOption::Basic: return "basic";
    case IndexRecordOption::WithFreqs: return "freq";
    case IndexRecordOption::WithFreqsAndPositions: return "position";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "basic";
}

// The inverse of index_record_option_name. The match is exact and case-sensitive, and an unknown
// name gives none, so the caller decides how to report it.
std::optional<IndexRecordOption> index_record_option_from_name(std::string_view name) {
  if (name == "basic") return IndexRecordOption::Basic;
  if (name == "freq") return IndexRecordOption::WithFreqs;
  if (name == "position") return IndexRecordOption::WithFreqsAndPositions;
  return std::nullopt;
}

// The enumerator spelling for debug text, not the stored name: WithFreqs here is "freq" in the
// JSON.
std::string_view index_record_option_debug(IndexRecordOption o) {
  switch (o) {
    case IndexRecordOption::Basic: return "Basic";
    case IndexRecordOption::WithFreqs: return "WithFreqs";
    case IndexRecordOption::WithFreqsAndPositions: return "WithFreqsAndPositions";
  }
  return "Basic";
}

// Capitalised for debug text; the schema JSON uses lower-case names such as "seconds" instead.
std::string_view date_time_precision_debug(DateTimePrecision precision) {
  switch (precision) {
    case DateTimePrecision::Seconds: return "Seconds";
    case DateTimePrecision::Milliseconds: return "Milliseconds";
    case DateTimePrecision::Microseconds: return "Microseconds";
    case DateTimePrecision::Nanoseconds: return "Nanoseconds";
  }
  return "Seconds";
}

std::string TextFieldIndexing::debug() const {
  // The tokenizer name is the only free text in the record, so it alone goes through debug_quoted.
  return std::string("TextFieldIndexing { record: ") + std::string(index_record_option_debug(record)) +
         ", fieldnorms: " + b(fieldnorms) + ", tokenizer: " + common::debug_quoted(tokenizer) + " }";
}

// Merges two settings. A tokenizer outranks a plain flag, and the left tokenizer outranks the
// right one, so the operands cannot be swapped freely when both name a tokenizer.
FastFieldTextOptions operator|(const FastFieldTextOptions& left, const FastFieldTextOptions& right) {
  if (left.with_tokenizer_) return left;
  // Neither side has a tokenizer, so fast is on if either flag is: false | true gives
  // IsEnabled(true).
  if (!right.with_tokenizer_) return FastFieldTextOptions::is_enabled(left.enabled_ || right.enabled_);
  return right;
}

std::string FastFieldTextOptions::debug() const {
  // With a tokenizer set, the enabled flag is not printed.
  if (with_tokenizer_) return "EnabledWithTokenizer { with_tokenizer: " + common::debug_quoted(*with_tokenizer_) + " }";
  return std::string("IsEnabled(") + b(enabled_) + ")";
}

std::string TextOptions::debug() const {
  // Nests the debug forms of the indexing record and the fast setting, so a change to either shows
  // up here and in JsonObjectOptions::debug.
  return "TextOptions { indexing: " + debug_indexing(indexing) + ", stored: " + b(stored) + ", fast: " + fast.debug() +
         ", coerce: " + b(coerce) + " }";
}

std::string NumericOptions::debug() const {
  return std::string("NumericOptions { indexed: ") + b(indexed) + ", fieldnorms: " + b(fieldnorms) +
         ", fast: " + b(fast) + ", stored: " + b(stored) + ", coerce: " + b(coerce) + " }";
}

std::string DateOptions::debug() const {
  return std::string("DateOptions { indexed: ") + b(indexed) + ", fieldnorms: " + b(fieldnorms) + ", fast: " + b(fast) +
         ", stored: " + b(stored) + ", precision: " + std::string(date_time_precision_debug(precision)) + " }";
}

std::string BytesOptions::debug() const {
  return std::string("BytesOptions { indexed: ") + b(indexed) + ", fieldnorms: " + b(fieldnorms) +
         ", fast: " + b(fast) + ", stored: " + b(stored) + " }";
}

std::string IpAddrOptions::debug() const {
  // The fields come in the order fast, stored, indexed, fieldnorms, unlike the numeric, date and
  // bytes records, which begin with indexed.
  return std::string("IpAddrOptions { fast: ") + b(fast) + ", stored: " + b(stored) + ", indexed: " + b(indexed) +
         ", fieldnorms: " + b(fieldnorms) + " }";
}

std::string FacetOptions::debug() const { return std::string("FacetOptions { stored: ") + b(stored) + " }"; }

std::string JsonObjectOptions::debug() const {
  return std::string("JsonObjectOptions { stored: ") + b(stored) + ", indexing: " + debug_indexing(indexing) +
         ", fast: " + fast.debug() + ", expand_dots_enabled: " + b(expand_dots_enabled) + " }";
}

}  // namespace teralith
