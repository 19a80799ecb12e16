// The room a patch run needs on the install folder's volume, weighed before
// the first byte is fetched: a disk that fills up half way through a run is
// told at its start instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "patch/manifestentry.h"
#include "platform/diskspace.h"

namespace qvn {

// The bytes a run writes for downloads and the launcher's update: every file
// whole, since a new or patched file is written beside the old one, which
// goes only once the new one is in place. held(entry) gives the bytes an
// earlier attempt left in the file's temporary download, which the run
// finishes rather than fetches again.
[[nodiscard]] int64_t bytesToWrite(std::span<const manifestEntry> downloads,
                                   const std::optional<manifestEntry>& launcher,
                                   const std::function<int64_t(const manifestEntry&)>& held);

// "2.4 GB" (units of 1024): needed figures round up, free ones down, so
// that a refusal never reads as "1.1 GB needed, 1.1 GB free".
enum class rounding { up, down };
[[nodiscard]] std::string sizeText(int64_t bytes, rounding direction);

// "Not enough free disk space: 2.4 GB needed, 1.1 GB free on C:" and the
// advice of E:9.
[[nodiscard]] std::string notEnoughSpaceMessage(int64_t needed, const platform::diskSpace& space);

// The refusal's message when needed bytes do not fit on installDir's
// volume; none when they fit, or when the system cannot say (the run then
// goes ahead, as it did before it asked).
[[nodiscard]] std::optional<std::string> spaceShortfall(const std::string& installDir, int64_t needed);

}  // namespace qvn
