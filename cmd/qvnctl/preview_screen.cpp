// The screens for qvnctl preview: a Launcher record on a window host that
// shows nothing, with the screen's record filled from the options, composed
// by the launcher's own frame code.
#include "preview_screen.h"

#include <nlohmann/json.hpp>

#include "platform/wholefile.h"
#include "window/launcher.h"
#include "window/nullhost.h"

namespace qvn::ctl {

namespace {

using json = nlohmann::json;

// Anything but a JSON integer gives the fallback, so 3.0 and "3" count as missing.
int64_t number(const json& j, const char* key, int64_t fallback) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : fallback;
}

std::string text(const json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Only an unreadable file or one that is not a JSON object fails. Missing lists and entries of the
// wrong type are passed over, and an account name that matches nothing gives a lobby without
// characters, not an error.
Result<previewLobby> loadPreviewLobby(const std::string& path, const std::string& account) {
  auto bytes = platform::readWholeFile(path);
  if (!bytes) return fail(bytes.error());
  // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested next.
  const json doc = json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail(path + ": not a JSON object");
  previewLobby lobby;
  if (const auto servers = doc.find("servers"); servers != doc.end() && servers->is_array()) {
    for (const json& s : *servers) {
      if (!s.is_object()) continue;
      lobby.servers.push_back({.ID = static_cast<int>(number(s, "id", 0)),
                               .Name = text(s, "name"),
                               .PlayerCount = static_cast<int>(number(s, "players", 0))});
    }
  }
  if (const auto accounts = doc.find("accounts"); accounts != doc.end() && accounts->is_array()) {
    for (const json& a : *accounts) {
      // With no account asked for, the first object in the list passes this test, and the break
      // below ends the search there even if it holds no characters.
      if (!a.is_object() || (!account.empty() && text(a, "user") != account)) continue;
      if (const auto chars = a.find("characters"); chars != a.end() && chars->is_array()) {
        for (const json& c : *chars) {
          if (!c.is_object()) continue;
          lobby.characters.push_back({.Slot = static_cast<uint8_t>(number(c, "slot", 0)),
                                      .Name = text(c, "name"),
                                      .Class = static_cast<uint8_t>(number(c, "class", 0)),
                                      .Level = static_cast<uint16_t>(number(c, "level", 1))});
        }
      }
      break;
    }
  }
  return lobby;
}

Result<compositeBuffer> composeScreenPreview(skinImage skin, std::vector<button> buttons, bool muted,
                                             const screenPreview& p, displayScale scale) {
  // Declared before the launcher built on it, so it is destroyed after it.
  nullWindowHost host(scale.dpi);
  Launcher l(host, std::move(skin), launcherConfig{}, ".");
  if (auto made = l.createWindow(); !made) return fail(made.error());
  l.buttons = std::move(buttons);
  // This replaces the whole record, position included, so the control has to be placed again
  // afterwards.
  l.volume = volumeControl{.muted = muted};
  l.positionVolumeControl();

  // The selection also serves as the auto-login slot, which is how the character screen gets it
  // when auto-login is on.
  launcherAuth auth{.LastUsername = p.user, .AutoLoginCharSlot = p.selected, .AutoLoginEnabled = p.autoLogin,
                    .AutoLoginDelay = p.delay};
  // Filled whichever screen is asked for; only the login branch shows it.
  l.loginScreen = newLoginScreen(auth);
  l.loginScreen->password.setText(p.password);
  l.loginScreen->serverStatus = p.status;
  l.loginScreen->loading = p.loading;
  if (p.screen == "login") {
    l.showScreen(l.loginScreen);
    l.loginScreen->errorMsg = p.message;
  } else if (p.screen == "servers") {
    l.serverScreen = newServerScreen(p.lobby.servers);
    l.showScreen(l.serverScreen);
    // A negative selection keeps the choice newServerScreen made.
    if (p.selected >= 0) l.serverScreen->selected = p.selected;
  } else if (p.screen == "chars") {
    l.charScreen = newCharScreen(p.lobby.characters, 0, auth);
    l.showScreen(l.charScreen);
    // With auto-login the slot has already gone in through auth. Otherwise the option is assigned
    // as it is, -1 included.
    if (!p.autoLogin) l.charScreen->selected = p.selected;
    l.charScreen->confirmDelete = p.confirmDelete;
    // A countdown of 0 or less leaves auto-login inactive.
    l.autoLoginActive = p.countdown > 0;
    l.autoLoginCountdown = p.countdown;
  } else if (p.screen == "create") {
    // Here the selection is the slot to create in, and the default of -1 becomes slot 0.
    l.createScreen = newCreateScreen(static_cast<uint8_t>(p.selected < 0 ? 0 : p.selected));
    l.showScreen(l.createScreen);
    l.createScreen->nameInput.setText(p.user);
    l.createScreen->classIdx = p.charClass;
    l.createScreen->errorMsg = p.message;
    l.createScreen->loading = p.loading;
  } else {
    return fail("no screen named '" + p.screen + "' (login, servers, chars, create)");
  }
  // Draws the state set above into compBuf, so every field must be filled before this call. The
  // buffer is then moved out to outlive the launcher, and the emptied one is dropped.
  l.updateLayeredWindow();
  compositeBuffer frame = std::move(*l.compBuf);
  l.compBuf.reset();
  return frame;
}

}  // namespace qvn::ctl
