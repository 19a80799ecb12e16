/*
 * Works out how many bytes a run still has to write and, when the install folder's volume has
 * fewer free, words the refusal. spaceShortfall decides on exact byte counts; sizeText rounds only
 * for the message, so rounding never changes the outcome.
 */
#include "patch/freespace.h"

#include <algorithm>
#include <array>

namespace qvn {

int64_t bytesToWrite(std::span<const manifestEntry> downloads, const std::optional<manifestEntry>& launcher,
                     const std::function<int64_t(const manifestEntry&)>& held) {
  // No overflow: the manifest's caps keep the sum of every size in range
  // (patch/limits.h).
  int64_t total = launcher ? std::max<int64_t>(launcher->size, 0) : 0;
  // Each file is clamped on its own: a 100-byte entry with 150 bytes held adds 0, not -50, which
  // would hide space another file needs.
  for (const manifestEntry& e : downloads) total += std::max<int64_t>(e.size - std::max<int64_t>(held(e), 0), 0);
  return total;
}

std::string sizeText(int64_t bytes, rounding direction) {
  if (bytes < 1024) return std::to_string(std::max<int64_t>(bytes, 0)) + " bytes";
  constexpr std::array<const char*, 4> units{"KB", "MB", "GB", "TB"};
  __int128 unit = 1024;
  size_t u = 0;
  while (u + 1 < units.size() && bytes >= unit * 1024) {
    unit *= 1024;
    ++u;
  }
  // In tenths of the unit; rounding up may reach the next unit ("1024.0 KB").
  const __int128 scaled = __int128{bytes} * 10;
  auto tenths = static_cast<int64_t>(direction == rounding::up ? (scaled + unit - 1) / unit : scaled / unit);
  // Only rounding up gets here: 1,048,575 bytes give 10240 tenths of a KB, and (10240 + 1023) /
  // 1024 = 10 tenths turns "1024.0 KB" into "1.0 MB".
  if (tenths >= 10240 && u + 1 < units.size()) {
    ++u;
    tenths = (tenths + 1023) / 1024;
  }
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[u];
}

std::string notEnoughSpaceMessage(int64_t needed, const platform::diskSpace& space) {
  return "Not enough free disk space: " + sizeText(needed, rounding::up) + " needed, " +
         sizeText(space.freeBytes, rounding::down) + " free on " + space.volume +
         ".\n\nPlease free some disk space and try again. [E:9]";
}

std::optional<std::string> spaceShortfall(const std::string& installDir, int64_t needed) {
  // With nothing to write the system is not asked, so a full disk cannot refuse the run.
  if (needed <= 0) return std::nullopt;
  const auto space = platform::freeDiskSpace(installDir);
  if (!space || space->freeBytes >= needed) return std::nullopt;
  return notEnoughSpaceMessage(needed, *space);
}

}  // namespace qvn
