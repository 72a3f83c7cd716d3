// How an HTTP status is written in error texts: its number, a space and its standard reason
// phrase ("429 Too Many Requests"), or "<unknown status code>" for a number without one.
//
// Thread safety: pure function.
#pragma once

#include <string>

namespace fw::llm {

std::string status_text(long status);

}  // namespace fw::llm
