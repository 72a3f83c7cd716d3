/*
 * Builds IoError values from system error codes and renders errors as text. from_errno picks the
 * kind from a small table and keeps the code, and debug later uses that stored code to choose
 * between its two layouts.
 */
#include "teralith_common/io_error.hpp"

#include <cerrno>
#include <cstring>

#include "teralith_common/debug_text.hpp"

namespace teralith::common {
namespace {

IoErrorKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EINVAL: return IoErrorKind::InvalidInput;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOTSUP: return IoErrorKind::Unsupported;
    // Codes without a case of their own become Other; from_errno still keeps the number.
    default: return IoErrorKind::Other;
  }
}

}  // namespace

std::string_view io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::Unsupported: return "Unsupported";
    case IoErrorKind::Other: return "Other";
  }
  // Reached only for a value that matches no enumerator. With no default label above, the compiler
  // can warn when a new kind lacks a name.
  return "Other";
}

// On Linux, ENOENT with the context "meta.json" gives "No such file or directory (os error 2):
// meta.json".
IoError IoError::from_errno(int code, std::string_view context) {
  // Copied at once, since a later strerror call may overwrite the text.
  std::string message = std::strerror(code);
  message += " (os error " + std::to_string(code) + ")";
  if (!context.empty()) {
    message += ": ";
    message += context;
  }
  IoError error(kind_of_errno(code), std::move(message));
  error.os_code_ = code;
  return error;
}

std::string IoError::debug() const {
  // Code 0 selects the Custom layout.
  if (os_code_ != 0) {
    return "Os { code: " + std::to_string(os_code_) + ", kind: " + std::string(io_error_kind_name(kind_)) +
           ", message: " + debug_quoted(message_) + " }";
  }
  return "Custom { kind: " + std::string(io_error_kind_name(kind_)) + ", error: " + debug_quoted(message_) + " }";
}

}  // namespace teralith::common
