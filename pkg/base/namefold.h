// File names as Windows tells them apart.
#pragma once

#include <string>
#include <string_view>

namespace qvn::text {

// The key under which Windows' file systems tell names apart: every UTF-16 code unit of the name mapped
// through Windows' upper-case table (one unit to one unit; no full case mapping, so "ß" stays "ß").
// Two names name one file on Windows exactly when their keys are equal. Bytes that are not valid UTF-8
// are kept as they are. ASCII-only names take a fast path.
std::string windowsNameKey(std::string_view utf8);

}  // namespace qvn::text
