// Text that stays inside its room: a field, a list row, a slot or a panel.
// Texts from outside (account and character names, server names, the login
// service's reasons) can be of any length; what does not fit is cut off at
// the room's edge instead of running over the skin.
#pragma once

#include <string_view>

#include "ui/compositebuffer.h"
#include "ui/geometry.h"

namespace qvn {

// drawTextOnBuffer at (x, y), leaving every pixel outside room as it was.
void drawTextClipped(compositeBuffer& buf, std::string_view text, int64_t x, int64_t y, colour c, bool bold,
                     const rect& room);
// drawTextCentered in box, leaving every pixel outside room as it was.
void drawTextCenteredClipped(compositeBuffer& buf, std::string_view text, const rect& box, colour c, bool bold,
                             const rect& room);

}  // namespace qvn
