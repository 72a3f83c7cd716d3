// Opstamp: the stamp of an index-writer operation. meta.json keeps the last commit's, and
// a delete file's name carries its delete stamp.

#pragma once

#include <cstdint>

namespace teralith {

using Opstamp = uint64_t;

}  // namespace teralith
