// UTF-8 <-> UTF-16 for the W functions of Win32.
#pragma once

#include <string>
#include <string_view>

namespace qvn::win32 {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace qvn::win32
