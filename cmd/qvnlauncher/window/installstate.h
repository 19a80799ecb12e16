// Whether the launcher may run in its folder: an existing install ("update"),
// a folder holding only the launcher ("fresh"), or one with other files ("dirty").
#pragma once

#include <string>
#include <string_view>

namespace qvn {

enum class installState { update, fresh, dirty };

std::string_view installStateText(installState s);

installState checkInstallState(const std::string& installDir);

inline constexpr char kDirtyFolderMessage[] =
    "The launcher folder contains unexpected files.\n\n"
    "Please create a new folder, move only launcher.exe into it, and try again.";

}  // namespace qvn
