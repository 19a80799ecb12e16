// The login screen: the account name, the password, "Remember Me" and the
// Login button, the login service's state, and the logins by password and by
// saved token, each on a background task whose outcome the window's thread
// takes over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/launcherauth.h"
#include "ui/compositebuffer.h"
#include "ui/geometry.h"
#include "screens/screen.h"
#include "screens/textinput.h"

namespace qvn {

inline constexpr char kStatusChecking[] = "checking";
inline constexpr char kStatusOnline[] = "online";
inline constexpr char kStatusOffline[] = "offline";
inline constexpr char kCredentialsRequired[] = "Username and password required";

inline constexpr rect kLoginPanel{125, 115, 350, 270};
inline constexpr rect kLoginButton{250, 300, 100, 28};

struct loginScreenState final : screen, std::enable_shared_from_this<loginScreenState> {
  loginScreenState() = default;
  loginScreenState(const loginScreenState&) = delete;  // the focus refers to the fields
  loginScreenState& operator=(const loginScreenState&) = delete;

  textInput username;
  textInput password;
  checkbox rememberMe;
  focusManager focus;
  rect loginBtn;  // placed when the screen is drawn
  bool loginHover = false;
  std::string errorMsg;
  bool loading = false;
  std::string serverStatus;

  void render(compositeBuffer& buf);
  void render(compositeBuffer& buf, const screenContext&) override { render(buf); }
  void handleChar(char32_t ch) override;
  bool handleKeyDown(screenContext& ctx, uint64_t vk, bool ctrl, bool shift) override;
  bool handleClick(screenContext& ctx, int64_t x, int64_t y) override;
  void handleMouseMove(int64_t x, int64_t y) override;
  const textInput* animatedField() const override { return focus.focused(); }

  // Each starts a background task and returns at once.
  void doLogin(screenContext& ctx);
  void startPing(screenContext& ctx);
  void startRememberLogin(screenContext& ctx);
};

std::shared_ptr<loginScreenState> newLoginScreen(const launcherAuth& auth);

}  // namespace qvn
