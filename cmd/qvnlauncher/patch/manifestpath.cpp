#include "patch/manifestpath.h"

#include <algorithm>
#include <array>

#include "base/namefold.h"
#include "base/text.h"

namespace qvn {

namespace {

bool isControl(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7F;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isAbsolute(std::string_view p) {
  if (p.starts_with('/') || p.starts_with('\\')) return true;
  return p.size() >= 2 && isAsciiLetter(p[0]) && p[1] == ':';  // a drive letter
}

// Windows opens a device for these names in any folder and with any
// extension, and ignores blanks before the extension ("NUL .txt").
bool isDeviceName(std::string_view segment) {
  static constexpr std::array<std::string_view, 6> kPlain = {"con", "nul", "aux", "prn", "conin$", "conout$"};
  std::string stem = text::toLower(segment.substr(0, segment.find('.')));
  while (stem.ends_with(' ')) stem.pop_back();
  for (std::string_view name : kPlain) {
    if (stem == name) return true;
  }
  if (stem.size() < 4 || !(stem.starts_with("com") || stem.starts_with("lpt"))) return false;
  const std::string_view digit = std::string_view(stem).substr(3);
  // Windows also reads the superscript digits one to three as port numbers.
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

bool isAcceptedSegment(std::string_view segment) {
  if (segment == "..") return false;
  if (segment.ends_with('.') || segment.ends_with(' ')) return false;
  return !isDeviceName(segment);
}

}  // namespace

std::optional<std::string> normalManifestPath(std::string_view written) {
  if (isAbsolute(written)) return std::nullopt;
  for (const char c : written) {
    if (isControl(c)) return std::nullopt;
#ifdef _WIN32
    // A colon names a drive ("C:x" is relative to that drive's current
    // folder) or an alternate data stream; no game file needs one.
    if (c == ':') return std::nullopt;
#endif
  }
  std::string normal;
  normal.reserve(written.size());
  for (;;) {
    const size_t sep = written.find_first_of("/\\");
    const std::string_view segment = written.substr(0, sep);
    if (!segment.empty() && segment != ".") {
      if (!isAcceptedSegment(segment)) return std::nullopt;
      if (!normal.empty()) normal.push_back('/');
      normal.append(segment);
    }
    if (sep == std::string_view::npos) break;
    written.remove_prefix(sep + 1);
  }
  // Checked again once "." segments are gone: "./C:/x" is "C:/x".
  if (normal.empty() || isAbsolute(normal)) return std::nullopt;
  return normal;
}

bool isProtectedFile(std::string_view normalPath) {
  static constexpr std::array<std::string_view, 3> kProtectedFiles = {
      "data/optionconfig.cfg", "data/launcher_auth.json", "data/remember_token.dat"};
#ifdef _WIN32
  // The names' identities once, the entry's once per entry.
  static const auto identities = [] {
    std::array<std::string, kProtectedFiles.size()> ids;
    std::ranges::transform(kProtectedFiles, ids.begin(), fileIdentity);
    return ids;
  }();
  return std::ranges::find(identities, fileIdentity(normalPath)) != identities.end();
#else
  return std::any_of(kProtectedFiles.begin(), kProtectedFiles.end(),
                     [&](std::string_view p) { return sameFile(p, normalPath); });
#endif
}

std::string fileIdentity(std::string_view normalPath) {
#ifdef _WIN32
  return text::windowsNameKey(normalPath);
#else
  return std::string(normalPath);
#endif
}

}  // namespace qvn
