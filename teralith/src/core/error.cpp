/*
 * Builds the engine's errors and turns them into text. An error has a display form for users, a
 * debug form that names its kind, and for some kinds a cause. TeralithError stores one alternative
 * of a variant and derives its kind from the type held there; the text methods switch on that kind
 * and pass the work down to the nested error where there is one.
 */
#include "teralith/error.hpp"

#include "teralith_common/byte_count.hpp"
#include "teralith_common/debug_text.hpp"

namespace teralith {
namespace {

using common::debug_quoted;

// Indexed by the numeric value of TeralithError::Kind in debug(), so the entries must stay in the
// order of that enum. A kind added without a name here would shift the names or read past the end.
constexpr std::string_view kKindNames[] = {
    "AggregationError", "OpenDirectoryError", "OpenReadError",  "OpenWriteError", "IndexAlreadyExists",
    "LockFailure",      "IoError",            "DataCorruption", "Poisoned",       "FieldNotFound",
    "InvalidArgument",  "ErrorInThread",      "IndexBuilderMissingArgument",      "SchemaError",
    "SystemError",      "IncompatibleIndex",  "InternalError",  "DeserializeError"};

// Indexed by DateHistogramParseKind in the same way, so the order must match that enum too.
constexpr std::string_view kParseKindNames[] = {"UnitNotRecognized", "NumberMissing", "UnitMissing", "InvalidOffset",
                                                "OutOfBounds"};

}  // namespace

// The file part appears only when a path is known. Without one, the comment "bad footer" gives
// "Data corruption: bad footer."
std::string DataCorruption::debug() const {
  std::string out = "Data corruption";
  if (filepath_) out += " (in file `" + common::debug_path(*filepath_) + "`)";
  out += ": " + comment_ + ".";
  return out;
}

// The factories name just the fields their kind uses; the others keep their default values.
// Readers must therefore check kind_ before trusting a field.
AggregationError AggregationError::internal_error(std::string text) {
  return {Kind::InternalError, {.text = std::move(text)}};
}
AggregationError AggregationError::invalid_request(std::string text) {
  return {Kind::InvalidRequest, {.text = std::move(text)}};
}
AggregationError AggregationError::date_histogram_parse_error(DateHistogramParseKind kind, std::string text) {
  return {Kind::DateHistogramParseError, {.parse_kind = kind, .text = std::move(text)}};
}
AggregationError AggregationError::memory_exceeded(uint64_t limit, uint64_t current) {
  return {Kind::MemoryExceeded, {.limit = limit, .current = current}};
}
// Shares the limit and current fields with memory_exceeded. The kind decides how they are printed:
// as plain counts here, as byte sizes there.
AggregationError AggregationError::bucket_limit_exceeded(uint32_t limit, uint32_t current) {
  return {Kind::BucketLimitExceeded, {.limit = limit, .current = current}};
}

// Meaningful for DateHistogramParseError alone, since it reads parse_kind. UnitMissing with the
// text 10 gives UnitMissing("10"). The display, debug and cause forms all embed this result.
std::string AggregationError::date_histogram_debug() const {
  return std::string(kParseKindNames[static_cast<size_t>(f_.parse_kind)]) + "(" + debug_quoted(f_.text) + ")";
}

std::string AggregationError::display() const {
  switch (kind_) {
    case Kind::InternalError: return "InternalError: " + debug_quoted(f_.text);
    case Kind::InvalidRequest: return "InvalidRequest: " + debug_quoted(f_.text);
    case Kind::DateHistogramParseError: return "Date histogram parse error: " + date_histogram_debug();
    case Kind::MemoryExceeded:
      return "Aborting aggregation because memory limit was exceeded. Limit: " + common::ByteCount{f_.limit}.to_string() +
             ", Current: " + common::ByteCount{f_.current}.to_string();
    case Kind::BucketLimitExceeded:
      return "Aborting aggregation because bucket limit was exceeded. Limit: " + std::to_string(f_.limit) +
             ", Current: " + std::to_string(f_.current);
  }
  // Reached only if kind_ holds a value outside the enum. The switch has no default, so compilers
  // can warn when a new kind is not handled.
  return {};
}

// Differs from display() in shape: an internal error with text x reads InternalError("x") here and
// InternalError: "x" there, and the two limit kinds are written as a name with braces.
std::string AggregationError::debug() const {
  switch (kind_) {
    case Kind::InternalError: return "InternalError(" + debug_quoted(f_.text) + ")";
    case Kind::InvalidRequest: return "InvalidRequest(" + debug_quoted(f_.text) + ")";
    case Kind::DateHistogramParseError: return "DateHistogramParseError(" + date_histogram_debug() + ")";
    case Kind::MemoryExceeded:
      return "MemoryExceeded { limit: " + common::ByteCount{f_.limit}.to_string() +
             ", current: " + common::ByteCount{f_.current}.to_string() + " }";
    case Kind::BucketLimitExceeded:
      return "BucketLimitExceeded { limit: " + std::to_string(f_.limit) + ", current: " + std::to_string(f_.current) + " }";
  }
  return {};
}

std::optional<std::string> AggregationError::cause() const {
  if (kind_ == Kind::DateHistogramParseError) return date_histogram_debug();
  return std::nullopt;
}

// No separate tag is stored, so the kind cannot disagree with the payload. This is what lets the
// std::get calls in the text methods below rely on kind() without checking again.
TeralithError::Kind TeralithError::kind() const {
  return std::visit(
      []<class A>(const A&) {
        // The types listed here are matched one by one; any other alternative must supply a kKind
        // constant. A new alternative with neither fails to compile.
        if constexpr (std::is_same_v<A, teralith::AggregationError>) return Kind::AggregationError;
        else if constexpr (std::is_same_v<A, teralith::OpenDirectoryError>) return Kind::OpenDirectoryError;
        else if constexpr (std::is_same_v<A, teralith::OpenReadError>) return Kind::OpenReadError;
        else if constexpr (std::is_same_v<A, teralith::OpenWriteError>) return Kind::OpenWriteError;
        else if constexpr (std::is_same_v<A, SharedIoError>) return Kind::IoError;
        else if constexpr (std::is_same_v<A, teralith::DataCorruption>) return Kind::DataCorruption;
        else if constexpr (std::is_same_v<A, Incompatibility>) return Kind::IncompatibleIndex;
        else if constexpr (std::is_same_v<A, teralith::DeserializeError>) return Kind::DeserializeError;
        else return A::kKind;  // the engine's own alternatives name their kind
      },
      repr_);
}

// Returns a reference into the stored alternative, so it must not outlive this error or a change
// to it. Kinds that carry no plain text give an empty string.
const std::string& TeralithError::text() const {
  // Static because the reference returned for kinds without text has to stay valid after the call.
  static const std::string kEmpty;
  return std::visit(
      []<class A>(const A& alternative) -> const std::string& {
        // The nested requires turns a missing A::kKind into false instead of a compile error.
        // Comparing with Text<A::kKind> also keeps out alternatives such as LockFailure, whose
        // text member is optional and not a plain string.
        if constexpr (requires { requires std::is_same_v<A, Text<A::kKind>>; }) return alternative.text;
        else return kEmpty;
      },
      repr_);
}

// Null for every kind but IoError. The pointer is borrowed from the handle inside this error, so
// the caller must not free it.
const common::IoError* TeralithError::io_error() const {
  auto* shared = std::get_if<SharedIoError>(&repr_);
  return shared ? shared->get() : nullptr;
}

// Nested directory, file and corruption errors appear in their debug form inside the quotes, while
// aggregation and deserialize errors contribute their display form.
std::string TeralithError::display() const {
  switch (kind()) {
    case Kind::AggregationError: return std::get<teralith::AggregationError>(repr_).display();
    case Kind::OpenDirectoryError: return "Failed to open the directory: '" + std::get<teralith::OpenDirectoryError>(repr_).debug() + "'";
    case Kind::OpenReadError: return "Failed to open file for read: '" + std::get<teralith::OpenReadError>(repr_).debug() + "'";
    case Kind::OpenWriteError: return "Failed to open file for write: '" + std::get<teralith::OpenWriteError>(repr_).debug() + "'";
    case Kind::IndexAlreadyExists: return "Index already exists";
    case Kind::LockFailure: {
      const auto& f = std::get<LockFailure>(repr_);
      return "Failed to acquire Lockfile: " + f.error.debug() + ". " + common::debug_optional_text(f.text);
    }
    case Kind::IoError: return "An IO error occurred: '" + std::get<SharedIoError>(repr_)->display() + "'";
    case Kind::DataCorruption: return "Data corrupted: '" + std::get<teralith::DataCorruption>(repr_).debug() + "'";
    case Kind::Poisoned: return "A thread holding the locked panicked and poisoned the lock";
    case Kind::FieldNotFound: return "The field does not exist: '" + text() + "'";
    case Kind::InvalidArgument: return "An invalid argument was passed: '" + text() + "'";
    case Kind::ErrorInThread: return "An error occurred in a thread: '" + text() + "'";
    case Kind::IndexBuilderMissingArgument:
      return "Missing required index builder argument when open/create index: '" + text() + "'";
    case Kind::SchemaError: return "Schema error: '" + text() + "'";
    case Kind::SystemError: return "System error.'" + text() + "'";
    case Kind::IncompatibleIndex: return std::get<Incompatibility>(repr_).text();
    case Kind::InternalError: return "Internal error: '" + text() + "'";
    case Kind::DeserializeError: return "Deserialize error: " + std::get<teralith::DeserializeError>(repr_).display();
  }
  return {};
}

std::string TeralithError::debug() const {
  const std::string name(kKindNames[static_cast<size_t>(kind())]);
  auto wrap = [&](const std::string& inner) { return name + "(" + inner + ")"; };
  switch (kind()) {
    case Kind::AggregationError: return wrap(std::get<teralith::AggregationError>(repr_).debug());
    case Kind::OpenDirectoryError: return wrap(std::get<teralith::OpenDirectoryError>(repr_).debug());
    case Kind::OpenReadError: return wrap(std::get<teralith::OpenReadError>(repr_).debug());
    case Kind::OpenWriteError: return wrap(std::get<teralith::OpenWriteError>(repr_).debug());
    // These two carry nothing to show, so the bare name is printed without parentheses.
    case Kind::IndexAlreadyExists:
    case Kind::Poisoned: return name;
    case Kind::LockFailure: {
      const auto& f = std::get<LockFailure>(repr_);
      return wrap(f.error.debug() + ", " + common::debug_optional_text(f.text));
    }
    case Kind::IoError: return wrap(std::get<SharedIoError>(repr_)->debug());
    case Kind::DataCorruption: return wrap(std::get<teralith::DataCorruption>(repr_).debug());
    // Incompatibility has a single text that serves as both its display and its debug form.
    case Kind::IncompatibleIndex: return wrap(std::get<Incompatibility>(repr_).text());
    case Kind::DeserializeError: return wrap(std::get<teralith::DeserializeError>(repr_).debug());
    // Handles the kinds that carry plain text: FieldNotFound with the text title gives
    // FieldNotFound("title"). A new kind with another payload needs its own case, because text()
    // would be empty for it and the payload would be lost.
    default: return wrap(debug_quoted(text()));
  }
}

// For the open errors the cause is the nested error's display form, whereas display() above embeds
// the debug form. An aggregation error answers for itself and has a cause only for a date
// histogram parse failure.
std::optional<std::string> TeralithError::cause() const {
  switch (kind()) {
    case Kind::OpenDirectoryError: return std::get<teralith::OpenDirectoryError>(repr_).display();
    case Kind::OpenReadError: return std::get<teralith::OpenReadError>(repr_).display();
    case Kind::OpenWriteError: return std::get<teralith::OpenWriteError>(repr_).display();
    case Kind::AggregationError: return std::get<teralith::AggregationError>(repr_).cause();
    default: return std::nullopt;
  }
}

}  // namespace teralith
