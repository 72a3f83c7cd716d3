// The back end's error value: a message text that reaches the web interface unchanged.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace fw {

struct Error {
  std::string message;
  // The operating system's error number where the failure came from it, else 0.
  int os_code = 0;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// An operating-system failure as the interface shows it: "<description> (os error N)".
Error os_error(int errnum);
inline std::unexpected<Error> fail_os(int errnum) { return std::unexpected(os_error(errnum)); }

}  // namespace fw
