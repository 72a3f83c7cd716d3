/*
 * Pins the exact wording and structure of the library's errors by comparing strings from
 * display(), debug() and cause(). The errors are built in memory by factories, or by converting a
 * layer error such as OpenReadError into TeralithError, so paths like "/no/such" need not exist.
 * One table-driven test covers the display text and kind of the top-level error. The tests after
 * it check debug forms, the directory errors on their own, the cause of a wrapped error, and the
 * deserialization messages.
 */
#include "teralith/error.hpp"

#include <gtest/gtest.h>

namespace teralith {
namespace {

using common::IoError;
using common::IoErrorKind;

// A wrapped directory error is quoted here in its debug form, so the text holds
// DoesNotExist("/no/such") and not the sentence that the same error displays on its own. An
// IoError is quoted by its plain message instead, without its kind.
TEST(TeralithError, DisplayTextsOfEveryAlternative) {
  const IoError io(IoErrorKind::Other, "disk on fire");
  // The row order matters: the kinds array further down is matched to these rows by index, so a
  // row added here needs its kind at the same position there. The optional lock text shows up as
  // None or Some("..."), and the optional corrupted file adds an "in file" part, which is why both
  // factories have two rows.
  const std::pair<TeralithError, std::string> cases[] = {
      {AggregationError::bucket_limit_exceeded(10, 11),
       "Aborting aggregation because bucket limit was exceeded. Limit: 10, Current: 11"},
      {OpenDirectoryError::does_not_exist("/no/such"), "Failed to open the directory: 'DoesNotExist(\"/no/such\")'"},
      {OpenReadError::file_does_not_exist("seg.idx"), "Failed to open file for read: 'FileDoesNotExist(\"seg.idx\")'"},
      {OpenWriteError::file_already_exists("a"), "Failed to open file for write: 'FileAlreadyExists(\"a\")'"},
      {TeralithError::index_already_exists(), "Index already exists"},
      {TeralithError::lock_failure(LockError::lock_busy()), "Failed to acquire Lockfile: LockBusy. None"},
      {TeralithError::lock_failure(LockError::lock_busy(), "Another writer"),
       "Failed to acquire Lockfile: LockBusy. Some(\"Another writer\")"},
      {io, "An IO error occurred: 'disk on fire'"},
      {TeralithError::data_corruption_comment("bad block"), "Data corrupted: 'Data corruption: bad block.'"},
      {TeralithError::data_corruption("x.store", "bad block"),
       "Data corrupted: 'Data corruption (in file `\"x.store\"`): bad block.'"},
      {TeralithError::poisoned(), "A thread holding the locked panicked and poisoned the lock"},
      {TeralithError::field_not_found("title"), "The field does not exist: 'title'"},
      {TeralithError::invalid_argument("x"), "An invalid argument was passed: 'x'"},
      {TeralithError::error_in_thread("x"), "An error occurred in a thread: 'x'"},
      {TeralithError::index_builder_missing_argument("schema"),
       "Missing required index builder argument when open/create index: 'schema'"},
      {TeralithError::schema_error("x"), "Schema error: 'x'"},
      {TeralithError::system_error("x"), "System error.'x'"},
      {TeralithError::incompatible_index(Incompatibility::version_mismatch(kVersion, Version{0, 20, 1, 4})),
       "Library version: 7, index version: 4. Change teralith to a version compatible with index format 4 (e.g. 0.20.x) "
       "and rebuild your project."},
      {TeralithError::internal_error("x"), "Internal error: 'x'"},
      {DeserializeError::type_mismatch(ValueType::String, ValueType::U64),
       "Deserialize error: Type Mismatch: Expected String but found U64"},
  };
  // Each factory and conversion gives its own kind, in the order of the cases.
  using K = TeralithError::Kind;
  // LockFailure and DataCorruption are listed twice because an optional argument changes the text
  // but not the kind. The 20 rows therefore cover 18 kinds.
  const K kinds[] = {K::AggregationError, K::OpenDirectoryError, K::OpenReadError, K::OpenWriteError,
                     K::IndexAlreadyExists, K::LockFailure, K::LockFailure, K::IoError, K::DataCorruption,
                     K::DataCorruption, K::Poisoned, K::FieldNotFound, K::InvalidArgument, K::ErrorInThread,
                     K::IndexBuilderMissingArgument, K::SchemaError, K::SystemError, K::IncompatibleIndex,
                     K::InternalError, K::DeserializeError};
  // This has to be an ASSERT: with fewer kinds than cases, the loop would read past the end of
  // kinds.
  ASSERT_EQ(std::size(kinds), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The row index is streamed into the failure message, since the rows share this one line.
    EXPECT_EQ(cases[i].first.display(), cases[i].second) << i;
    EXPECT_EQ(cases[i].first.kind(), kinds[i]) << i;
  }
  // The numeric value is pinned as well: AggregationError has to stay the enumerator with value 0.
  EXPECT_EQ(static_cast<int>(cases[0].first.kind()), 0);
}

// The debug form names the variant and then its fields, with strings quoted and escaped. The three
// characters a"b come out as "a\"b", so a quote inside a name cannot be taken for the end of the
// string.
TEST(TeralithError, DebugFormsAreStructural) {
  EXPECT_EQ(TeralithError::index_already_exists().debug(), "IndexAlreadyExists");
  EXPECT_EQ(TeralithError::field_not_found("a\"b").debug(), "FieldNotFound(\"a\\\"b\")");
  EXPECT_EQ(TeralithError::lock_failure(LockError::lock_busy(), "t").debug(), "LockFailure(LockBusy, Some(\"t\"))");
  // Two levels of wrapping are printed here: the outer variant holds the OpenReadError variant,
  // which in turn holds the IoError with its kind, message and file path.
  EXPECT_EQ(TeralithError(OpenReadError::io_error(IoError(IoErrorKind::InvalidData, "m"), "f")).debug(),
            "OpenReadError(IoError { io_error: Custom { kind: InvalidData, error: \"m\" }, filepath: \"f\" })");
  // Sizes use decimal units with two digits: 1500000 / 1000000 gives 1.50 MB and 2000 / 1000 gives
  // 2.00 KB. Units of 1024 would give 1.43 MB and 1.95 KB.
  EXPECT_EQ(TeralithError(AggregationError::memory_exceeded(1500000, 2000)).debug(),
            "AggregationError(MemoryExceeded { limit: 1.50 MB, current: 2.00 KB })");
}

// The path is not quoted the same way in these messages: 'd' for a missing directory, '"d"' for an
// I/O error on a directory, "meta.json" for a missing file and a bare f for a read error. Moving
// them to one shared path formatter would change some of the texts.
TEST(DirectoryErrors, DisplayTexts) {
  const IoError io(IoErrorKind::Other, "m");
  EXPECT_EQ(OpenDirectoryError::does_not_exist("d").display(), "Directory does not exist: 'd'.");
  EXPECT_EQ(OpenDirectoryError::not_a_directory("d").display(), "Path exists but is not a directory: 'd'.");
  EXPECT_EQ(OpenDirectoryError::io_error(io, "d").display(),
            "IoError 'Custom { kind: Other, error: \"m\" }' while create directory in: '\"d\"'.");
  EXPECT_EQ(OpenReadError::file_does_not_exist("meta.json").display(), "Files does not exist: \"meta.json\"");
  EXPECT_EQ(OpenReadError::io_error(io, "f").display(),
            "IoError: 'Custom { kind: Other, error: \"m\" }' happened while opening the following file for Read: f.");
  EXPECT_EQ(OpenWriteError::file_already_exists("f").display(), "File already exists: 'f'");
  EXPECT_EQ(OpenWriteError::io_error(io, "f").display(),
            "IoError 'Custom { kind: Other, error: \"m\" }' while opening file for write: 'f'.");
  // The index's own compression, the second argument, is the one the advice names, because the
  // library has to be rebuilt to match the index.
  EXPECT_EQ(OpenReadError::incompatible_index(Incompatibility::compression_mismatch("zstd", "lz4")).display(),
            "Index version unsupported: Library was compiled with \"zstd\" compression, index was compressed with "
            "\"lz4\". Change the feature flag to \"lz4\" and rebuild the library");
}

// cause() is the display text of the wrapped layer error, or nothing. An IoError and a
// DeserializeError give nothing although they are wrapped too.
TEST(TeralithError, CauseIsTheWrappedLayerErrorOnly) {
  EXPECT_EQ(TeralithError(OpenReadError::file_does_not_exist("f")).cause(), "Files does not exist: \"f\"");
  EXPECT_FALSE(TeralithError(IoError(IoErrorKind::Other, "m")).cause());
  EXPECT_FALSE(TeralithError(DeserializeError::custom("x")).cause());
  // For aggregation errors the answer depends on the variant: a date histogram parse error exposes
  // its inner UnitMissing("1") as the cause, while invalid_request has none.
  auto parse = AggregationError::date_histogram_parse_error(AggregationError::DateHistogramParseKind::UnitMissing, "1");
  EXPECT_EQ(TeralithError(parse).display(), "Date histogram parse error: UnitMissing(\"1\")");
  EXPECT_EQ(TeralithError(parse).cause(), "UnitMissing(\"1\")");
  EXPECT_FALSE(TeralithError(AggregationError::invalid_request("q")).cause());
  EXPECT_EQ(TeralithError(AggregationError::invalid_request("q")).display(), "InvalidRequest: \"q\"");
}

TEST(DeserializeError, Messages) {
  EXPECT_EQ(DeserializeError::unsupported_type(ValueType::IpAddr).display(),
            "Unsupported Type: IpAddr cannot be deserialized from the given visitor");
  // The first argument is the version that was found and the second the highest one supported, so
  // swapping them would still compile but reverse the message.
  EXPECT_EQ(DeserializeError::unsupported_version(3, 2).display(), "Version 3, Max version supported: 2");
  // Just the message of the IoError is carried over; its InvalidData kind does not appear in the
  // text.
  EXPECT_EQ(DeserializeError::corrupted_value(IoError(IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"))
                .display(),
            "The value could not be read: Reach end of buffer while reading VInt");
  EXPECT_EQ(DeserializeError::type_mismatch(ValueType::JSONObject, ValueType::PreTokStr).debug(),
            "TypeMismatch { expected: JSONObject, actual: PreTokStr }");
}

}  // namespace
}  // namespace teralith
