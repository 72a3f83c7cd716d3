// IoError: the I/O failure of the engine's lower layers, a kind and a text.
//
// Readers of stored bytes and writers of files report failures as an IoError; the engine
// folds them into its own error (one alternative of the engine error). The kinds that the
// file formats name are invalid data, unexpected end of file, write zero, interrupted and
// other; the rest carry what the operating system told us.
//
// Thread safety: a plain value.

#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace teralith::common {

enum class IoErrorKind : uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  WriteZero,
  Interrupted,
  Unsupported,
  Other,
};

std::string_view io_error_kind_name(IoErrorKind kind);

class IoError {
 public:
  IoError(IoErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  // From an errno value; `context` (a path, say) is appended to the system's text.
  static IoError from_errno(int code, std::string_view context = {});

  IoErrorKind kind() const { return kind_; }
  // 0 when the error did not come from the operating system.
  int os_code() const { return os_code_; }
  const std::string& message() const { return message_; }

  // The message alone.
  std::string display() const { return message_; }
  // `Custom { kind: InvalidData, error: "…" }`, or `Os { code: 2, kind: NotFound, message: "…" }`.
  std::string debug() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoErrorKind kind_;
  int os_code_ = 0;
  std::string message_;
};

template <class T>
using IoResult = std::expected<T, IoError>;

// The errors that several formats share, with their exact texts.
inline IoError unexpected_eof() { return IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"); }
inline IoError invalid_data(std::string message) { return IoError(IoErrorKind::InvalidData, std::move(message)); }

}  // namespace teralith::common
