// The engine's UTF-8 helpers are the shared utf8 library's (utf8/utf8.hpp); this header
// stays so that code which includes it keeps building.
#pragma once

#include "utf8/utf8.hpp"
