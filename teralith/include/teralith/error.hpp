// TeralithError: the one error value of every fallible engine operation.
//
// It folds the layers' errors (directory, lock files, stored documents, aggregations) and
// a few engine-wide conditions into one tagged value with a fixed order of alternatives
// (`Kind`), a fixed display text each, a structural debug form and a cause link. The
// texts are the engine's user-visible messages and are kept exactly, odd spellings
// included ("holding the locked", "System error.'{}'").
//
// Thread safety: plain values; copies share their embedded I/O errors immutably.

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "teralith/directory/directory_error.hpp"
#include "teralith/schema/deserialize_error.hpp"
#include "teralith/version.hpp"
#include "teralith_common/io_error.hpp"

namespace teralith {

// A file (or nothing in particular) found damaged, with a comment.
class DataCorruption {
 public:
  DataCorruption(std::optional<std::filesystem::path> filepath, std::string comment)
      : filepath_(std::move(filepath)), comment_(std::move(comment)) {}
  static DataCorruption comment_only(std::string comment) { return DataCorruption(std::nullopt, std::move(comment)); }

  const std::optional<std::filesystem::path>& filepath() const { return filepath_; }
  const std::string& comment() const { return comment_; }
  // "Data corruption (in file `\"p\"`): comment." (the file part only with a path).
  std::string debug() const;

 private:
  std::optional<std::filesystem::path> filepath_;
  std::string comment_;
};

class AggregationError {
 public:
  enum class Kind : uint8_t { InternalError, InvalidRequest, DateHistogramParseError, MemoryExceeded, BucketLimitExceeded };
  enum class DateHistogramParseKind : uint8_t { UnitNotRecognized, NumberMissing, UnitMissing, InvalidOffset, OutOfBounds };

  static AggregationError internal_error(std::string text);
  static AggregationError invalid_request(std::string text);
  static AggregationError date_histogram_parse_error(DateHistogramParseKind kind, std::string text);
  static AggregationError memory_exceeded(uint64_t limit, uint64_t current);
  static AggregationError bucket_limit_exceeded(uint32_t limit, uint32_t current);

  Kind kind() const { return kind_; }
  std::string display() const;
  std::string debug() const;
  // The debug form of the date-histogram parse error, the only alternative with a cause.
  std::optional<std::string> cause() const;

 private:
  // What the kinds carry; each kind sets only its own.
  struct Fields {
    DateHistogramParseKind parse_kind = DateHistogramParseKind::UnitNotRecognized;
    std::string text{};
    uint64_t limit = 0;
    uint64_t current = 0;
  };
  AggregationError(Kind kind, Fields fields) : kind_(kind), f_(std::move(fields)) {}
  std::string date_histogram_debug() const;
  Kind kind_;
  Fields f_;
};

class TeralithError {
 public:
  // In the order of the alternatives (their numbers are part of the debug form's order).
  enum class Kind : uint8_t {
    AggregationError,
    OpenDirectoryError,
    OpenReadError,
    OpenWriteError,
    IndexAlreadyExists,
    LockFailure,
    IoError,
    DataCorruption,
    Poisoned,
    FieldNotFound,
    InvalidArgument,
    ErrorInThread,
    IndexBuilderMissingArgument,
    SchemaError,
    SystemError,
    IncompatibleIndex,
    InternalError,
    DeserializeError,
  };

  struct LockFailure {
    static constexpr Kind kKind = Kind::LockFailure;
    LockError error;
    std::optional<std::string> text;
  };

  // Conversions from the layers' errors: the alternative of the same name, unchanged.
  TeralithError(teralith::AggregationError e) : repr_(std::move(e)) {}
  TeralithError(teralith::OpenDirectoryError e) : repr_(std::move(e)) {}
  TeralithError(teralith::OpenReadError e) : repr_(std::move(e)) {}
  TeralithError(teralith::OpenWriteError e) : repr_(std::move(e)) {}
  TeralithError(common::IoError e) : repr_(share(std::move(e))) {}
  TeralithError(SharedIoError e) : repr_(std::move(e)) {}
  TeralithError(teralith::DataCorruption e) : repr_(std::move(e)) {}
  TeralithError(teralith::DeserializeError e) : repr_(std::move(e)) {}

  static TeralithError index_already_exists() { return TeralithError(IndexAlreadyExists{}); }
  static TeralithError lock_failure(LockError error, std::optional<std::string> text = std::nullopt) {
    return TeralithError(LockFailure{std::move(error), std::move(text)});
  }
  static TeralithError poisoned() { return TeralithError(Poisoned{}); }
  static TeralithError field_not_found(std::string name) { return with_text<Kind::FieldNotFound>(std::move(name)); }
  static TeralithError invalid_argument(std::string text) { return with_text<Kind::InvalidArgument>(std::move(text)); }
  static TeralithError error_in_thread(std::string text) { return with_text<Kind::ErrorInThread>(std::move(text)); }
  static TeralithError index_builder_missing_argument(std::string name) {
    return with_text<Kind::IndexBuilderMissingArgument>(std::move(name));
  }
  static TeralithError schema_error(std::string text) { return with_text<Kind::SchemaError>(std::move(text)); }
  static TeralithError system_error(std::string text) { return with_text<Kind::SystemError>(std::move(text)); }
  static TeralithError incompatible_index(Incompatibility i) { return TeralithError(std::move(i)); }
  static TeralithError internal_error(std::string text) { return with_text<Kind::InternalError>(std::move(text)); }
  static TeralithError data_corruption(std::optional<std::filesystem::path> path, std::string comment) {
    return teralith::DataCorruption(std::move(path), std::move(comment));
  }
  static TeralithError data_corruption_comment(std::string comment) {
    return teralith::DataCorruption(std::nullopt, std::move(comment));
  }

  Kind kind() const;

  // The text of the alternatives that carry one (FieldNotFound, InvalidArgument,
  // ErrorInThread, IndexBuilderMissingArgument, SchemaError, SystemError, InternalError);
  // empty for the others.
  const std::string& text() const;
  // The payload of one alternative, or nullptr when this error is another.
  const teralith::AggregationError* aggregation_error() const { return std::get_if<teralith::AggregationError>(&repr_); }
  const teralith::OpenDirectoryError* open_directory_error() const {
    return std::get_if<teralith::OpenDirectoryError>(&repr_);
  }
  const teralith::OpenReadError* open_read_error() const { return std::get_if<teralith::OpenReadError>(&repr_); }
  const teralith::OpenWriteError* open_write_error() const { return std::get_if<teralith::OpenWriteError>(&repr_); }
  const LockFailure* lock_failure() const { return std::get_if<LockFailure>(&repr_); }
  const common::IoError* io_error() const;
  const teralith::DataCorruption* data_corruption() const { return std::get_if<teralith::DataCorruption>(&repr_); }
  const Incompatibility* incompatibility() const { return std::get_if<Incompatibility>(&repr_); }
  const teralith::DeserializeError* deserialize_error() const {
    return std::get_if<teralith::DeserializeError>(&repr_);
  }

  std::string display() const;
  std::string debug() const;
  // The display text of the next error of the chain: the wrapped directory error, or the
  // aggregation error's own cause; none for every other alternative.
  std::optional<std::string> cause() const;

 private:
  // The alternatives without a payload of their own, and those that carry only a text.
  struct IndexAlreadyExists {
    static constexpr Kind kKind = Kind::IndexAlreadyExists;
  };
  struct Poisoned {
    static constexpr Kind kKind = Kind::Poisoned;
  };
  template <Kind K>
  struct Text {
    static constexpr Kind kKind = K;
    std::string text;
  };

  // One type per kind; kind() maps each type to its Kind, so their order here is free.
  using Repr = std::variant<teralith::AggregationError, teralith::OpenDirectoryError, teralith::OpenReadError,
                            teralith::OpenWriteError, IndexAlreadyExists, LockFailure, SharedIoError,
                            teralith::DataCorruption, Poisoned, Text<Kind::FieldNotFound>,
                            Text<Kind::InvalidArgument>, Text<Kind::ErrorInThread>,
                            Text<Kind::IndexBuilderMissingArgument>, Text<Kind::SchemaError>,
                            Text<Kind::SystemError>, Incompatibility, Text<Kind::InternalError>,
                            teralith::DeserializeError>;
  explicit TeralithError(Repr repr) : repr_(std::move(repr)) {}
  template <Kind K>
  static TeralithError with_text(std::string text) {
    return TeralithError(Text<K>{std::move(text)});
  }
  Repr repr_;
};

template <class T>
using Result = std::expected<T, TeralithError>;

}  // namespace teralith
