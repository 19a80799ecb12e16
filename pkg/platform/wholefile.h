// Reading a whole file into memory.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace qvn::platform {

// The file's bytes; a file larger than maxBytes is an error rather than an
// allocation of any size.
Result<std::string> readWholeFile(const std::string& path, uint64_t maxBytes = UINT64_C(1) << 30);

}  // namespace qvn::platform
