// Path text helpers. Paths are UTF-8 text on every platform.
#pragma once

#include <string>
#include <string_view>

namespace qvn::path {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

inline bool isSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The folder part of a file's path: everything before the last separator
// ("." when there is none, the root itself for a file in the root).
std::string directoryOf(std::string_view filePath);

// The last element of a path.
std::string_view baseName(std::string_view filePath);

// dir + separator + name, without doubling a separator that dir ends with.
std::string join(std::string_view dir, std::string_view name);

}  // namespace qvn::path
