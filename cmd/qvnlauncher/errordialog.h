// Messages for the player.
#pragma once

#include <string_view>

namespace qvn {

// Shows a failure that happens outside the launcher window (start-up errors,
// the failure guard) and returns when the player has closed it.
void showStandaloneError(std::string_view message, std::string_view code);

}  // namespace qvn
