// Text from outside (an update server, a configuration file, an archive) as
// the project's tools show it on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace qvn::tool {

// Control characters (C0, DEL and the C1 range U+0080-U+009F) written as
// escapes ("\x1b", "\u009b"), so that no text can drive the terminal (move the
// cursor, retitle the window, fake a prompt). Line feeds stay when
// keepLineFeeds: the launcher's own messages span lines.
std::string printable(std::string_view text, bool keepLineFeeds = false);

}  // namespace qvn::tool
