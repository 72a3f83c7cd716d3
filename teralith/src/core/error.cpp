#include "teralith/error.hpp"

#include "teralith_common/byte_count.hpp"
#include "teralith_common/debug_text.hpp"

namespace teralith {
namespace {

using common::debug_quoted;

constexpr std::string_view kKindNames[] = {
    "AggregationError", "OpenDirectoryError", "OpenReadError",  "OpenWriteError", "IndexAlreadyExists",
    "LockFailure",      "IoError",            "DataCorruption", "Poisoned",       "FieldNotFound",
    "InvalidArgument",  "ErrorInThread",      "IndexBuilderMissingArgument",      "SchemaError",
    "SystemError",      "IncompatibleIndex",  "InternalError",  "DeserializeError"};

constexpr std::string_view kParseKindNames[] = {"UnitNotRecognized", "NumberMissing", "UnitMissing", "InvalidOffset",
                                                "OutOfBounds"};

}  // namespace

std::string DataCorruption::debug() const {
  std::string out = "Data corruption";
  if (filepath_) out += " (in file `" + common::debug_path(*filepath_) + "`)";
  out += ": " + comment_ + ".";
  return out;
}

AggregationError AggregationError::internal_error(std::string text) {
  AggregationError e;
  e.kind_ = Kind::InternalError;
  e.text_ = std::move(text);
  return e;
}
AggregationError AggregationError::invalid_request(std::string text) {
  AggregationError e;
  e.kind_ = Kind::InvalidRequest;
  e.text_ = std::move(text);
  return e;
}
AggregationError AggregationError::date_histogram_parse_error(DateHistogramParseKind kind, std::string text) {
  AggregationError e;
  e.kind_ = Kind::DateHistogramParseError;
  e.parse_kind_ = kind;
  e.text_ = std::move(text);
  return e;
}
AggregationError AggregationError::memory_exceeded(uint64_t limit, uint64_t current) {
  AggregationError e;
  e.kind_ = Kind::MemoryExceeded;
  e.limit_ = limit;
  e.current_ = current;
  return e;
}
AggregationError AggregationError::bucket_limit_exceeded(uint32_t limit, uint32_t current) {
  AggregationError e;
  e.kind_ = Kind::BucketLimitExceeded;
  e.limit_ = limit;
  e.current_ = current;
  return e;
}

std::string AggregationError::date_histogram_debug() const {
  return std::string(kParseKindNames[static_cast<size_t>(parse_kind_)]) + "(" + debug_quoted(text_) + ")";
}

std::string AggregationError::display() const {
  switch (kind_) {
    case Kind::InternalError: return "InternalError: " + debug_quoted(text_);
    case Kind::InvalidRequest: return "InvalidRequest: " + debug_quoted(text_);
    case Kind::DateHistogramParseError: return "Date histogram parse error: " + date_histogram_debug();
    case Kind::MemoryExceeded:
      return "Aborting aggregation because memory limit was exceeded. Limit: " + common::ByteCount{limit_}.to_string() +
             ", Current: " + common::ByteCount{current_}.to_string();
    case Kind::BucketLimitExceeded:
      return "Aborting aggregation because bucket limit was exceeded. Limit: " + std::to_string(limit_) +
             ", Current: " + std::to_string(current_);
  }
  return {};
}

std::string AggregationError::debug() const {
  switch (kind_) {
    case Kind::InternalError: return "InternalError(" + debug_quoted(text_) + ")";
    case Kind::InvalidRequest: return "InvalidRequest(" + debug_quoted(text_) + ")";
    case Kind::DateHistogramParseError: return "DateHistogramParseError(" + date_histogram_debug() + ")";
    case Kind::MemoryExceeded:
      return "MemoryExceeded { limit: " + common::ByteCount{limit_}.to_string() +
             ", current: " + common::ByteCount{current_}.to_string() + " }";
    case Kind::BucketLimitExceeded:
      return "BucketLimitExceeded { limit: " + std::to_string(limit_) + ", current: " + std::to_string(current_) + " }";
  }
  return {};
}

std::optional<std::string> AggregationError::cause() const {
  if (kind_ == Kind::DateHistogramParseError) return date_histogram_debug();
  return std::nullopt;
}

const std::string& TeralithError::text() const {
  static const std::string kEmpty;
  switch (kind()) {
    case Kind::FieldNotFound: return std::get<9>(repr_);
    case Kind::InvalidArgument: return std::get<10>(repr_);
    case Kind::ErrorInThread: return std::get<11>(repr_);
    case Kind::IndexBuilderMissingArgument: return std::get<12>(repr_);
    case Kind::SchemaError: return std::get<13>(repr_);
    case Kind::SystemError: return std::get<14>(repr_);
    case Kind::InternalError: return std::get<16>(repr_);
    default: return kEmpty;
  }
}

const common::IoError* TeralithError::io_error() const {
  auto* shared = std::get_if<6>(&repr_);
  return shared ? shared->get() : nullptr;
}

std::string TeralithError::display() const {
  switch (kind()) {
    case Kind::AggregationError: return std::get<0>(repr_).display();
    case Kind::OpenDirectoryError: return "Failed to open the directory: '" + std::get<1>(repr_).debug() + "'";
    case Kind::OpenReadError: return "Failed to open file for read: '" + std::get<2>(repr_).debug() + "'";
    case Kind::OpenWriteError: return "Failed to open file for write: '" + std::get<3>(repr_).debug() + "'";
    case Kind::IndexAlreadyExists: return "Index already exists";
    case Kind::LockFailure: {
      const auto& f = std::get<5>(repr_);
      return "Failed to acquire Lockfile: " + f.error.debug() + ". " + common::debug_optional_text(f.text);
    }
    case Kind::IoError: return "An IO error occurred: '" + std::get<6>(repr_)->display() + "'";
    case Kind::DataCorruption: return "Data corrupted: '" + std::get<7>(repr_).debug() + "'";
    case Kind::Poisoned: return "A thread holding the locked panicked and poisoned the lock";
    case Kind::FieldNotFound: return "The field does not exist: '" + text() + "'";
    case Kind::InvalidArgument: return "An invalid argument was passed: '" + text() + "'";
    case Kind::ErrorInThread: return "An error occurred in a thread: '" + text() + "'";
    case Kind::IndexBuilderMissingArgument:
      return "Missing required index builder argument when open/create index: '" + text() + "'";
    case Kind::SchemaError: return "Schema error: '" + text() + "'";
    case Kind::SystemError: return "System error.'" + text() + "'";
    case Kind::IncompatibleIndex: return std::get<15>(repr_).text();
    case Kind::InternalError: return "Internal error: '" + text() + "'";
    case Kind::DeserializeError: return "Deserialize error: " + std::get<17>(repr_).display();
  }
  return {};
}

std::string TeralithError::debug() const {
  const std::string name(kKindNames[repr_.index()]);
  auto wrap = [&](const std::string& inner) { return name + "(" + inner + ")"; };
  switch (kind()) {
    case Kind::AggregationError: return wrap(std::get<0>(repr_).debug());
    case Kind::OpenDirectoryError: return wrap(std::get<1>(repr_).debug());
    case Kind::OpenReadError: return wrap(std::get<2>(repr_).debug());
    case Kind::OpenWriteError: return wrap(std::get<3>(repr_).debug());
    case Kind::IndexAlreadyExists:
    case Kind::Poisoned: return name;
    case Kind::LockFailure: {
      const auto& f = std::get<5>(repr_);
      return wrap(f.error.debug() + ", " + common::debug_optional_text(f.text));
    }
    case Kind::IoError: return wrap(std::get<6>(repr_)->debug());
    case Kind::DataCorruption: return wrap(std::get<7>(repr_).debug());
    case Kind::IncompatibleIndex: return wrap(std::get<15>(repr_).text());
    case Kind::DeserializeError: return wrap(std::get<17>(repr_).debug());
    default: return wrap(debug_quoted(text()));
  }
}

std::optional<std::string> TeralithError::cause() const {
  switch (kind()) {
    case Kind::OpenDirectoryError: return std::get<1>(repr_).display();
    case Kind::OpenReadError: return std::get<2>(repr_).display();
    case Kind::OpenWriteError: return std::get<3>(repr_).display();
    case Kind::AggregationError: return std::get<0>(repr_).cause();
    default: return std::nullopt;
  }
}

}  // namespace teralith
