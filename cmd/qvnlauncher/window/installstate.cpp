/*
 * Judges a folder by its entries: a data directory settles the answer first, and without one a
 * single name off the tolerated list makes it dirty.
 */
#include "window/installstate.h"

#include <algorithm>
#include <array>

#include "base/path.h"
#include "base/text.h"
#include "platform/files.h"

namespace qvn {

std::string_view installStateText(installState s) {
  switch (s) {
    case installState::update: return "update";
    case installState::fresh: return "fresh";
    case installState::dirty: return "dirty";
  }
  return "dirty";
}

installState checkInstallState(const std::string& installDir) {
  const auto data = platform::fileStatus(path::join(installDir, "data"));
  if (data && data->isDirectory) return installState::update;

  const auto names = platform::listDirectory(installDir);
  // A folder that gives no listing counts as fresh, not dirty.
  if (!names) return installState::fresh;
  static constexpr std::array<std::string_view, 5> tolerated = {
      "thumbs.db", "desktop.ini", "launcher.exe", "launcher.exe.old", "launcher.exe.update"};
  for (const std::string& name : *names) {
    // Names are lowercased first, so entries in tolerated must be lower case.
    if (std::ranges::find(tolerated, text::toLower(name)) == tolerated.end()) return installState::dirty;
  }
  return installState::fresh;
}

}  // namespace qvn
