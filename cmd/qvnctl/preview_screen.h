// qvnctl preview --screen: a login, server, character or creation screen in
// the state the options describe, without a login service.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "login/lobbyreplies.h"
#include "ui/buttons.h"
#include "ui/compositebuffer.h"
#include "ui/skin.h"

namespace qvn::ctl {

// Servers and one account's characters, in the dev login service's data format.
struct previewLobby {
  std::vector<serverInfo> servers;
  std::vector<charInfo> characters;
};

// account: whose characters; empty takes the first account's.
Result<previewLobby> loadPreviewLobby(const std::string& path, const std::string& account);

struct screenPreview {
  std::string screen;  // login, servers, chars or create
  std::string user;    // the account name, or the character name being made
  std::string password;
  std::string status;   // checking, online, offline or empty
  std::string message;  // the screen's error line
  previewLobby lobby;
  int64_t selected = -1;  // server index or slot
  int64_t countdown = 0;
  int64_t charClass = 0;
  int64_t delay = 3;
  bool autoLogin = false;
  bool loading = false;
  bool confirmDelete = false;
};

// The whole frame with the screen over the skin, its buttons and the mute
// control, at the display scale.
Result<compositeBuffer> composeScreenPreview(skinImage skin, std::vector<button> buttons, bool muted,
                                             const screenPreview& preview, displayScale scale = {});

}  // namespace qvn::ctl
