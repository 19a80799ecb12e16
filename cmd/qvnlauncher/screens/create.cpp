/*
 * Checks a proposed character name, draws the creation panel and runs the request that makes the
 * character. Drawing places the button rectangles that mouse moves and clicks are later tested
 * against. Return and the Create button lead to the same request, which refuses a bad name on the
 * spot and otherwise runs as a background task. The task hands its outcome back to the window's
 * thread, and the loading flag holds off typing, keys and clicks until then.
 */
#include "screens/create.h"

#include "base/text.h"
#include "screens/chars.h"
#include "screens/screenbutton.h"
#include "screens/textclip.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/textdraw.h"

namespace qvn {

namespace {

constexpr rect kCancelButton{212, 280, 80, 28}, kCreateButton{307, 280, 80, 28};
constexpr rect kClassLeft{205, 215, 22, 22}, kClassRight{347, 215, 22, 22};
constexpr colour kLabelColour = rgb(0xB4B4B4), kErrorColour = rgb(0xC86464);

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The checks run in order and the first that fails gives the message. The empty case returns
// early, so front() below has a character to look at.
std::string checkCharacterName(std::string_view name) {
  // Lengths count characters; a name of ASCII letters and digits only reaches check 5.
  size_t characters = 0;
  // Advances by each character's byte width, so a two-byte letter counts once toward the limits of
  // 3 and 16.
  for (size_t pos = 0; pos < name.size(); ++characters) pos += text::decodeRune(name, pos).width;
  if (characters == 0) return "Enter a character name";
  if (characters < 3) return "Name must be at least 3 characters";
  if (characters > kNameMaxLength) return "Name must be 16 characters or less";
  for (char c : name) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c)) return "Name must be alphanumeric";
  }
  if (!isAsciiLetter(name.front())) return "Name must start with a letter";
  // The search ignores case and finds the word anywhere: "Sigma" is refused because it holds "gm".
  const std::string lower = text::toLower(name);
  for (const char* reserved : {"admin", "gm", "moderator", "mod", "staff"}) {
    if (lower.find(reserved) != std::string::npos) return "Name contains a reserved word";
  }
  return {};
}

std::shared_ptr<createScreenState> newCreateScreen(uint8_t slot) {
  auto s = std::make_shared<createScreenState>();
  s->nameInput = textInput{.x = 145, .y = 180, .w = 310, .h = 22, .placeholder = "Character name",
                           .maxLength = kNameMaxLength};
  // The focus keeps a pointer into this heap object, and focusing the field now lets the player
  // type without clicking first.
  s->focus.inputs = {&s->nameInput};
  s->focus.focusNext();
  s->slot = slot;
  return s;
}

void renderSmallBtn(compositeBuffer& buf, const rect& r, std::string_view label, bool hover) {
  renderBtn(buf, r, label, hover);
}

void createScreenState::render(compositeBuffer& buf) {
  renderPanel(buf, kCreatePanel);
  drawTextCentered(buf, "CREATE CHARACTER", {125, 120, 350, 24}, colorTitle, true);
  buf.fillRect({126, 148, 348, 1}, colorBorder);
  drawTextOnBuffer(buf, "Name", 145, 162, kLabelColour, false);
  nameInput.render(buf);
  drawTextOnBuffer(buf, "Class", 145, 218, kLabelColour, false);
  classLeftBtn = kClassLeft, classRightBtn = kClassRight;
  renderSmallBtn(buf, classLeftBtn, "<", classLeftHover);
  drawTextCentered(buf, className(classIdx), {227, 215, 120, 22}, colorTitle, true);
  renderSmallBtn(buf, classRightBtn, ">", classRightHover);
  cancelBtn = kCancelButton, createBtn = kCreateButton;
  renderBtn(buf, cancelBtn, "Cancel", cancelHover);
  renderBtn(buf, createBtn, loading ? "..." : "Create", createHover);
  // The service's reasons can be long: they end at the panel's frame.
  drawTextClipped(buf, errorMsg, 145, 320, kErrorColour, false,
                  {kCreatePanel.x + 1, kCreatePanel.y + 1, kCreatePanel.w - 2, kCreatePanel.h - 2});
}

void createScreenState::handleMouseMove(int64_t x, int64_t y) {
  cancelHover = cancelBtn.contains(x, y);
  createHover = createBtn.contains(x, y);
  classLeftHover = classLeftBtn.contains(x, y);
  classRightHover = classRightBtn.contains(x, y);
}

void createScreenState::handleChar(char32_t ch) {
  if (loading) return;
  if (nameInput.focused) nameInput.handleChar(ch);
}

bool createScreenState::handleKeyDown(screenContext& ctx, uint64_t vk, bool ctrl, bool) {
  // While a request runs, keys are reported as unhandled, whereas clicks are swallowed.
  if (loading) return false;
  switch (vk) {
    case VK_TAB_KEY:
      return true;  // one field: nothing to move to
    case VK_RETURN_KEY:
      doCreate(ctx);
      return true;
    case VK_ESCAPE_KEY:
      ctx.showCharSelect();
      return true;
    default:
      return nameInput.focused && nameInput.handleKeyDown(vk, ctrl);
  }
}

bool createScreenState::handleClick(screenContext& ctx, int64_t x, int64_t y) {
  if (loading) return true;
  if (focus.handleClick(x, y)) return true;
  if (classLeftBtn.contains(x, y)) {
    // Adding 3 rather than subtracting 1 keeps the value from going negative: from class 0, (0 + 4
    // - 1) % 4 gives 3.
    classIdx = (classIdx + kClassCount - 1) % kClassCount;
    return true;
  }
  if (classRightBtn.contains(x, y)) {
    classIdx = (classIdx + 1) % kClassCount;
    return true;
  }
  if (cancelBtn.contains(x, y)) {
    ctx.showCharSelect();
    return true;
  }
  if (createBtn.contains(x, y)) {
    doCreate(ctx);
    return true;
  }
  return kCreatePanel.contains(x, y);
}

void createScreenState::doCreate(screenContext& ctx) {
  std::string name = nameInput.getText();
  if (std::string problem = checkCharacterName(name); !problem.empty()) {
    errorMsg = std::move(problem);
    return;
  }
  // Set before the task starts, so a second Return or click cannot send the request twice; both
  // outcomes clear it on the window's thread.
  loading = true;
  errorMsg.clear();
  // The task keeps the screen alive through self and works on copies of the name, slot and class;
  // ctx is held by reference and must outlive it.
  ctx.startTask([&ctx, self = shared_from_this(), name = std::move(name), slot = slot,
                 charClass = static_cast<uint8_t>(classIdx), serverID = serverID] {
    if (auto made = ctx.loginClient().CreateCharacter(slot, name, charClass); !made) {
      ctx.runOnWindowThread([self, message = made.error().text()] {
        self->loading = false;
        self->errorMsg = message;
      });
      return;
    }
    // The list is fetched here, while the closure is being built on the task's thread, so the
    // window's thread does not wait for the service.
    ctx.runOnWindowThread([&ctx, self, serverID, list = ctx.loginClient().GetCharacters()]() mutable {
      self->loading = false;
      if (!list) {
        // The selection it came from is shown again: never an empty one that
        // would hide the account's characters.
        ctx.showCharSelect();
        ctx.showError("The character was created. " + charListFailure(list.error()));
        return;
      }
      ctx.reopenCharSelect(std::move(*list), serverID, self->slot);
    });
  });
}

}  // namespace qvn
