// The character creation: a name, one of the four classes, Create and Cancel.
// The name is checked here before anything is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ui/compositebuffer.h"
#include "ui/geometry.h"
#include "screens/screen.h"
#include "screens/textinput.h"

namespace qvn {

inline constexpr rect kCreatePanel{125, 110, 350, 280};
inline constexpr int64_t kNameMaxLength = 16;

// The message for a name that cannot be sent, or empty when it can.
std::string checkCharacterName(std::string_view name);

struct createScreenState final : screen, std::enable_shared_from_this<createScreenState> {
  createScreenState() = default;
  createScreenState(const createScreenState&) = delete;  // the focus refers to the field
  createScreenState& operator=(const createScreenState&) = delete;

  textInput nameInput;
  focusManager focus;
  uint8_t slot = 0;
  int64_t serverID = 0;  // the game server the character is made on
  int64_t classIdx = 0;
  rect cancelBtn, createBtn, classLeftBtn, classRightBtn;  // placed when the screen is drawn
  bool cancelHover = false, createHover = false, classLeftHover = false, classRightHover = false;
  std::string errorMsg;
  bool loading = false;

  void render(compositeBuffer& buf);
  void render(compositeBuffer& buf, const screenContext&) override { render(buf); }
  void handleChar(char32_t ch) override;
  bool handleKeyDown(screenContext& ctx, uint64_t vk, bool ctrl, bool shift) override;
  bool handleClick(screenContext& ctx, int64_t x, int64_t y) override;
  void handleMouseMove(int64_t x, int64_t y) override;
  const textInput* animatedField() const override { return focus.focused(); }
  void doCreate(screenContext& ctx);
};

std::shared_ptr<createScreenState> newCreateScreen(uint8_t slot);

// A class arrow: the screen button look at a small size.
void renderSmallBtn(compositeBuffer& buf, const rect& r, std::string_view label, bool hover);

}  // namespace qvn
