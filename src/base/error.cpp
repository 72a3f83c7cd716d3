#include "base/error.hpp"

#include <cstring>

namespace fw {

Error os_error(int errnum) {
  // strerror_r's GNU form may return a static text instead of filling the buffer.
  char buf[256];
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return Error{std::string(text) + " (os error " + std::to_string(errnum) + ")", errnum};
}

}  // namespace fw
