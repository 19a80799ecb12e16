#include "patch/ownfiles.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/namefold.h"
#include "platform/replacefile.h"

namespace qvn {

namespace {

// The release state, the manifest copy, the file cache, the saved login
// state, the entry token, the self-update's download and the crash log.
constexpr std::array<std::string_view, 9> kOwnNames = {
    "data/update_release.txt", "data/manifest.txt",      "data/launcher_cache.json",
    "data/launcher_auth.json", "data/remember_token.dat", "data/entry_token.dat",
    "launcher.exe.update",     "launcher.exe.update.tmp", "logs/launcher_crash.log"};

// The old launcher a self-update set aside, under this name or, when that
// one is stuck, this name with a number appended; each start removes them.
constexpr std::string_view kOldLauncher = "launcher.exe.old";

// The files written whole through platform::replaceFile, whose temporaries
// (NAME.tmp-PID-N-RANDOM) a later write removes as strays. general.cfg is
// the player's, but its temporaries are the launcher's.
constexpr std::array<std::string_view, 7> kWrittenWhole = {
    "data/update_release.txt", "data/manifest.txt",       "data/launcher_cache.json", "data/launcher_auth.json",
    "data/remember_token.dat", "data/entry_token.dat",    "data/general.cfg"};

struct ownKeys {
  std::array<std::string, kOwnNames.size()> names;
  std::string oldLauncher;
  std::array<std::string, kWrittenWhole.size()> temporaryPrefixes;
};

const ownKeys& keys() {
  static const ownKeys k = [] {
    ownKeys made;
    std::ranges::transform(kOwnNames, made.names.begin(), text::windowsNameKey);
    made.oldLauncher = text::windowsNameKey(kOldLauncher);
    std::ranges::transform(kWrittenWhole, made.temporaryPrefixes.begin(), [](std::string_view name) {
      return text::windowsNameKey(std::string(name) + platform::kTemporaryMarker);
    });
    return made;
  }();
  return k;
}

// What replaceFile puts after the marker: the process id, "-", a counter,
// "-", eight hexadecimal digits (in either case: the keys are upper case).
bool isUniqueSuffix(std::string_view s) {
  const auto take = [&](auto isPart, size_t minimum, size_t maximum) {
    size_t n = 0;
    while (n < s.size() && n < maximum && isPart(s[n])) ++n;
    s.remove_prefix(n);
    return n >= minimum;
  };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  const auto dash = [](char c) { return c == '-'; };
  return take(digit, 1, 10) && take(dash, 1, 1) && take(digit, 1, 20) && take(dash, 1, 1) && take(hex, 8, 8) &&
         s.empty();
}

}  // namespace

bool isLauncherOwnFile(std::string_view normalPath) {
  const ownKeys& own = keys();
  const std::string key = text::windowsNameKey(normalPath);
  if (std::ranges::find(own.names, key) != own.names.end()) return true;
  if (key.starts_with(own.oldLauncher)) return true;
  return std::ranges::any_of(own.temporaryPrefixes, [&](const std::string& prefix) {
    return key.starts_with(prefix) && isUniqueSuffix(std::string_view(key).substr(prefix.size()));
  });
}

}  // namespace qvn
