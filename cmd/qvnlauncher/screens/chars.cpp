/*
 * Draws the character slots, their buttons and the auto-login settings, and turns clicks and keys
 * into requests to the login service. render sets the button boxes that handleMouseMove and
 * handleClick test. Deleting and entering go through startTask with a shared_ptr to the screen,
 * and their results come back through runOnWindowThread, where the screen's fields are changed.
 * The deleting and entering flags are set before a task starts, so a second request of the same
 * kind is dropped while the first is out.
 */
#include "screens/chars.h"

#include <string_view>

#include "game/entrytoken.h"
#include "screens/create.h"
#include "screens/screenbutton.h"
#include "screens/textclip.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/textdraw.h"

namespace qvn {

namespace {

constexpr int64_t kSlotX = 60, kSlotY = 116, kSlotStepX = 165, kSlotStepY = 85, kSlotW = 150, kSlotH = 70;
constexpr rect kBackButton{115, 350, 80, 28}, kCreateButton{205, 350, 80, 28}, kDeleteButton{295, 350, 80, 28},
    kEnterButton{385, 350, 100, 28};
constexpr rect kDelayLeft{480, 390, 18, 18}, kDelayRight{535, 390, 18, 18};
constexpr rect kConfirmPanel{160, 190, 280, 120};
constexpr rect kConfirmButton{212, 265, 80, 26}, kCancelButton{307, 265, 80, 26};

constexpr colour kSlotFill = rgb(0x140F1E), kSlotSelected = rgb(0xB49664), kSlotFrame = rgb(0x3C3228);
constexpr colour kClassColour = rgb(0xB4A078), kNameColour = rgb(0xC8BEB4), kLevelColour = rgb(0x8C826E);
constexpr colour kEmptyColour = rgb(0x50463C), kCountdownColour = rgb(0xDCC878), kQuestionColour = rgb(0xC8B4A0);
constexpr colour kDisabledFace = rgb(0x1E1914);

// A panel's inside, within its 1-pixel frame.
rect panelInside(const rect& panel) { return {panel.x + 1, panel.y + 1, panel.w - 2, panel.h - 2}; }

// Three slots to a row, filled from the left: slot 4 is column 1 of row 1, so its box starts at x
// = 60 + 165 = 225 and y = 116 + 85 = 201. render and handleClick both take the box from here, so
// a slot is hit where it is drawn.
rect slotBox(int slot) {
  return {kSlotX + kSlotStepX * (slot % 3), kSlotY + kSlotStepY * (slot / 3), kSlotW, kSlotH};
}

}  // namespace

// A number below zero or from kClassCount on is spelled out, as -1 gives "Class -1", so a
// character of a class not in the table can still be drawn.
std::string className(int64_t classNumber) {
  static constexpr const char* names[kClassCount] = {"Warrior", "Archer", "Mage", "Psychic"};
  if (classNumber >= 0 && classNumber < kClassCount) return names[classNumber];
  return "Class " + std::to_string(classNumber);
}

std::string charListFailure(const Error& cause) {
  return "The character list could not be loaded: " + cause.text();
}

// Asked before an address goes into an entry token. Host and token are both put to forgesLines; an
// empty token is not turned down for being empty, while an empty host or port 0 is.
bool usableGameserverAddr(const gameserverAddr& addr) {
  return !addr.Host.empty() && addr.Port != 0 && !forgesLines(addr.Host) && !forgesLines(addr.Token);
}

// The screen opens on the saved auto-login slot when auto-login is on, else on the first character
// it can draw, in list order, else on -1 for none. The saved slot is kept even when no character
// is in it; Enter Game is then disabled.
std::shared_ptr<charScreenState> newCharScreen(std::vector<charInfo> chars, int64_t serverID,
                                               const launcherAuth& auth) {
  auto s = std::make_shared<charScreenState>();
  s->chars = std::move(chars);
  s->serverID = serverID;
  // A saved slot the screen does not draw counts as none saved.
  s->selected = auth.AutoLoginEnabled && isDrawnSlot(auth.AutoLoginCharSlot) ? auth.AutoLoginCharSlot : -1;
  if (s->selected < 0) {
    // The first character the screen draws, never one it does not.
    for (const charInfo& c : s->chars) {
      // charInSlot answers null for a slot that is not drawn, which never equals &c, so such a
      // character is passed over.
      if (s->charInSlot(c.Slot) == &c) {
        s->selected = c.Slot;
        break;
      }
    }
  }
  s->autoLoginDelay = auth.AutoLoginDelay;
  s->autoLoginCheck = checkbox{.x = 40, .y = 0, .w = 195, .h = 16, .boxSize = 14, .checked = auth.AutoLoginEnabled,
                               .label = "Auto-login this character"};
  s->auth = auth;
  return s;
}

// When two characters claim one slot, the first in the list is the one shown and entered. The
// pointer leads into chars and dies when doDelete replaces the list, so a task must copy what it
// needs, as doEnterGame does with the slot.
const charInfo* charScreenState::charInSlot(int64_t slot) const {
  if (!isDrawnSlot(slot)) return nullptr;
  for (const charInfo& c : chars) {
    if (c.Slot == slot) return &c;
  }
  return nullptr;
}

// Decides only how the button looks: doEnterGame tests the same conditions itself, since a click
// or the Enter key reaches it either way.
bool charScreenState::enterEnabled(const screenContext& ctx) const {
  return ctx.patchRunDone() && charInSlot(selected) != nullptr;
}

void renderEnterBtn(compositeBuffer& buf, const rect& r, std::string_view label, bool hover, bool enabled) {
  if (enabled) {
    renderBtn(buf, r, label, hover);
    return;
  }
  buf.fillRect(r, kDisabledFace);
  drawBtnBorder(buf, r.x, r.y, r.w, r.h);
  drawTextCentered(buf, label, r, kEmptyColour, true);
}

void charScreenState::render(compositeBuffer& buf, const screenContext& ctx) {
  renderPanel(buf, kCharPanel);
  drawTextCentered(buf, "CHARACTER SELECTION", {20, 78, 560, 24}, colorTitle, true);
  buf.fillRect({21, 106, 558, 1}, colorBorder);
  for (int n = 0; n < kSlotCount; ++n) {
    const rect box = slotBox(n);
    buf.fillRect(box, kSlotFill);
    buf.outlineRect(box, selected == n ? kSlotSelected : kSlotFrame);
    if (const charInfo* c = charInSlot(n)) {
      // Text is clipped inside the 1-pixel frame, or a long name would run across the 165 - 150 =
      // 15 pixel gap into the next slot.
      const rect inner{box.x + 1, box.y + 1, box.w - 2, box.h - 2};
      drawTextClipped(buf, className(c->Class), box.x + 10, box.y + 8, kClassColour, true, inner);
      drawTextClipped(buf, "\"" + c->Name + "\"", box.x + 10, box.y + 26, kNameColour, false, inner);
      drawTextClipped(buf, "Lv." + std::to_string(c->Level), box.x + 10, box.y + 44, kLevelColour, false, inner);
    } else {
      drawTextCentered(buf, "[Empty]", box, kEmptyColour, false);
    }
  }
  if (const int64_t left = ctx.autoLoginSecondsLeft(); left > 0) {
    // The saved slot may hold no character, so the countdown also has a wording without a name.
    const charInfo* c = charInSlot(selected);
    const std::string count = std::to_string(left);
    const std::string text = c != nullptr ? "Entering as " + c->Name + " in " + count + "..."
                                          : "Entering game in " + count + "...";
    drawTextCenteredClipped(buf, text, {20, 320, 560, 16}, kCountdownColour, false, panelInside(kCharPanel));
  }
  backBtn = kBackButton, createBtn = kCreateButton, deleteBtn = kDeleteButton, enterBtn = kEnterButton;
  renderBtn(buf, backBtn, "Back", backHover);
  renderBtn(buf, createBtn, "Create", createHover);
  renderBtn(buf, deleteBtn, "Delete", deleteHover);
  renderEnterBtn(buf, enterBtn, "Enter Game", enterHover, enterEnabled(ctx));
  autoLoginCheck.x = 40, autoLoginCheck.y = 390;
  autoLoginCheck.render(buf);
  drawTextOnBuffer(buf, "Delay:", 430, 392, kLevelColour, false);
  delayLeftBtn = kDelayLeft, delayRightBtn = kDelayRight;
  renderBtn(buf, delayLeftBtn, "<", delayLeftHover);
  const std::string delay = autoLoginDelay == 0 ? "Instant" : std::to_string(autoLoginDelay) + "s";
  drawTextCentered(buf, delay, {498, 390, 37, 18}, colorTitle, false);
  renderBtn(buf, delayRightBtn, ">", delayRightHover);
  // Drawn last to lie over the buttons; handleClick and handleKeyDown test confirmDelete first, so
  // what it covers takes no input.
  if (confirmDelete) renderDeleteConfirm(buf);
}

void charScreenState::renderDeleteConfirm(compositeBuffer& buf) {
  renderPanel(buf, kConfirmPanel);
  const charInfo* c = charInSlot(selected);
  const std::string question = c != nullptr ? "Delete " + c->Name + "?" : "Delete this character?";
  drawTextCenteredClipped(buf, question, {160, 205, 280, 20}, kQuestionColour, true, panelInside(kConfirmPanel));
  confirmBtn = kConfirmButton, cancelBtn = kCancelButton;
  renderBtn(buf, confirmBtn, "Delete", confirmHover);
  renderBtn(buf, cancelBtn, "Cancel", cancelHover);
}

void charScreenState::handleMouseMove(int64_t x, int64_t y) {
  backHover = backBtn.contains(x, y);
  createHover = createBtn.contains(x, y);
  deleteHover = deleteBtn.contains(x, y);
  enterHover = enterBtn.contains(x, y);
  autoLoginCheck.hovered = autoLoginCheck.containsPoint(x, y);
  delayLeftHover = delayLeftBtn.contains(x, y);
  delayRightHover = delayRightBtn.contains(x, y);
  // The dialog's boxes keep their place after it closes, so they are tested only while it is open.
  if (confirmDelete) {
    confirmHover = confirmBtn.contains(x, y);
    cancelHover = cancelBtn.contains(x, y);
  }
}

// True means the key was used. With the dialog open that goes for every key: Enter confirms the
// deletion instead of starting the game, and Escape closes the dialog instead of leaving for the
// login screen.
bool charScreenState::handleKeyDown(screenContext& ctx, uint64_t vk) {
  if (confirmDelete) {
    if (vk == VK_RETURN_KEY) doDelete(ctx);
    if (vk == VK_ESCAPE_KEY) confirmDelete = false;
    return true;
  }
  if (vk == VK_RETURN_KEY) {
    doEnterGame(ctx);
    return true;
  }
  if (vk == VK_ESCAPE_KEY) {
    ctx.showLoginScreen();
    return true;
  }
  return false;
}

bool charScreenState::handleClick(screenContext& ctx, int64_t x, int64_t y) {
  if (confirmDelete) {
    if (confirmBtn.contains(x, y)) {
      doDelete(ctx);
    } else if (cancelBtn.contains(x, y)) {
      confirmDelete = false;
    }
    return true;
  }
  // Ends the countdown wherever the click lands, so the game does not start while the player is
  // changing something. The dialog's clicks return earlier, but the click on Delete that opened it
  // came through here.
  ctx.cancelAutoLogin();
  for (int n = 0; n < kSlotCount; ++n) {
    if (!slotBox(n).contains(x, y)) continue;
    // The choice is not saved yet: saveAutoLogin stores it when an auto-login setting changes or
    // the game is entered.
    selected = n;
    if (charInSlot(n) == nullptr) ctx.openCreateScreen(n);
    return true;
  }
  if (backBtn.contains(x, y)) {
    ctx.showLoginScreen();
    return true;
  }
  if (createBtn.contains(x, y)) {
    int slot = 0;
    // Counting down leaves the lowest empty slot: with 1 and 3 empty, slot becomes 3 and then 1.
    for (int n = kSlotCount - 1; n >= 0; --n) {
      if (charInSlot(n) == nullptr) slot = n;
    }
    ctx.openCreateScreen(slot);
    return true;
  }
  if (deleteBtn.contains(x, y)) {
    if (charInSlot(selected) != nullptr) confirmDelete = true;
    return true;
  }
  if (enterBtn.contains(x, y)) {
    doEnterGame(ctx);
    return true;
  }
  if (autoLoginCheck.containsPoint(x, y)) {
    autoLoginCheck.toggle();
    keepAutoLogin(ctx);
    return true;
  }
  if (delayLeftBtn.contains(x, y)) {
    // The comma makes both steps the if's one statement, so the settings are saved only when the
    // delay really changed, here and at the upper limit below.
    if (autoLoginDelay > 0) --autoLoginDelay, keepAutoLogin(ctx);
    return true;
  }
  if (delayRightBtn.contains(x, y)) {
    if (autoLoginDelay < kMaxAutoLoginDelay) ++autoLoginDelay, keepAutoLogin(ctx);
    return true;
  }
  return kCharPanel.contains(x, y);
}

// Loads the stored settings afresh and changes only these fields, so the rest of the file's values
// are carried over. With nothing selected, the stored slot stays as it was.
Status charScreenState::saveAutoLogin(const screenContext& ctx) {
  launcherAuth current = loadLauncherAuth(ctx.dataFolder());
  current.AutoLoginEnabled = autoLoginCheck.checked;
  current.AutoLoginDelay = autoLoginDelay;
  if (selected >= 0) current.AutoLoginCharSlot = selected;
  return saveLauncherAuth(ctx.dataFolder(), current);
}

void charScreenState::keepAutoLogin(screenContext& ctx) {
  if (auto saved = saveAutoLogin(ctx); !saved) ctx.showError(kLoginPreferencesNotSaved + saved.error().text());
}

void charScreenState::doDelete(screenContext& ctx) {
  // A selection of -1 must not reach the cast below, where it would become slot 255.
  if (!isDrawnSlot(selected)) return;
  confirmDelete = false;
  if (deleting) return;
  deleting = true;
  // The task has its own copy of the slot, as a click can change selected while the request is
  // out; self keeps the screen alive until the result is in.
  ctx.startTask([&ctx, self = shared_from_this(), slot = static_cast<uint8_t>(selected)] {
    // A refusal and a lost request read differently: the service's reason, or the transport's.
    if (auto deleted = ctx.loginClient().DeleteCharacter(slot); !deleted) {
      ctx.runOnWindowThread([&ctx, self, message = deleted.error().text()] {
        self->deleting = false;
        ctx.showError(message);
      });
      return;
    }
    auto list = ctx.loginClient().GetCharacters();
    ctx.runOnWindowThread([&ctx, self, list = std::move(list)]() mutable {
      self->deleting = false;
      if (!list) {
        // The list shown still holds the deleted character: the player is told why.
        ctx.showError("The character was deleted. " + charListFailure(list.error()));
        return;
      }
      // selected is left alone: if it still names the emptied slot, charInSlot gives null and
      // Enter Game is disabled until another character is chosen.
      self->chars = std::move(*list);
    });
  });
}

// Fetches the slot's game server address, writes the entry token, saves the slot and launches the
// game, in that order. Each failure that stops the run clears entering so the player can try
// again; after a launch it stays set, and further attempts are ignored.
void charScreenState::doEnterGame(screenContext& ctx) {
  if (selected < 0) return;
  if (!ctx.patchRunDone()) return;
  const charInfo* c = charInSlot(selected);
  if (c == nullptr || entering) return;
  entering = true;
  ctx.startTask([&ctx, self = shared_from_this(), slot = c->Slot] {
    auto addr = ctx.loginClient().GetGameserverAddr(slot);
    // An unusable address becomes an error here, so it takes the same way out as a failed request.
    if (addr && !usableGameserverAddr(*addr)) addr = fail("the game server's address is not valid");
    if (!addr) {
      ctx.runOnWindowThread([&ctx, self, message = addr.error().text()] {
        self->entering = false;
        ctx.showError(message);
      });
      return;
    }
    entryToken token{ctx.loginClient().Username(), slot, addr->Host, addr->Port, addr->Token};
    ctx.runOnWindowThread([&ctx, self, token = std::move(token)] {
      // The client must never start with the token of an earlier session.
      if (auto written = writeEntryToken(ctx.dataFolder(), token); !written) {
        self->entering = false;
        ctx.showError("The entry token could not be written: " + written.error().text());
        return;
      }
      // Only the slot of the next auto-login rides on this save; the game
      // starts and the window closes, where a dialog would not be seen.
      (void)self->saveAutoLogin(ctx);
      if (!ctx.launchGame()) self->entering = false;
    });
  });
}

}  // namespace qvn
