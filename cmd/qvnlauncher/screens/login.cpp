#include "screens/login.h"

#include "login/signin.h"
#include "screens/screenbutton.h"
#include "screens/textclip.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/textdraw.h"

namespace qvn {

namespace {

constexpr colour kLabelColour = rgb(0xB4B4B4);
constexpr colour kErrorColour = rgb(0xC86464);

struct statusLook {
  const char* word;
  colour c;
};

const statusLook* lookOf(const std::string& status) {
  static constexpr statusLook online{"Online", rgb(0x50B450)}, offline{"Offline", rgb(0xC85050)},
      checking{"Checking...", rgb(0x8C8C8C)};
  if (status == kStatusOnline) return &online;
  if (status == kStatusOffline) return &offline;
  if (status == kStatusChecking) return &checking;
  return nullptr;
}

}  // namespace

std::shared_ptr<loginScreenState> newLoginScreen(const launcherAuth& auth) {
  auto s = std::make_shared<loginScreenState>();
  s->username = textInput{.x = 145, .y = 185, .w = 310, .h = 22, .placeholder = "Email address", .maxLength = 128};
  s->password = textInput{
      .x = 145, .y = 235, .w = 310, .h = 22, .password = true, .placeholder = "Password", .maxLength = 64,
      .tabIndex = 1};
  s->rememberMe = checkbox{.x = 145, .y = 265, .w = 97, .h = 16, .boxSize = 14, .checked = auth.RememberMe,
                           .label = "Remember Me"};
  if (!auth.LastUsername.empty()) s->username.setText(auth.LastUsername);
  s->focus.inputs = {&s->username, &s->password};
  if (s->username.text.empty()) {
    s->focus.focusNext();  // the name
  } else {
    s->focus.focusPrev();  // the password
  }
  return s;
}

void loginScreenState::render(compositeBuffer& buf) {
  renderPanel(buf, kLoginPanel);
  drawTextCentered(buf, "QUORVANE", {125, 125, 350, 24}, colorTitle, true);
  buf.fillRect({126, 153, 348, 1}, colorBorder);
  if (const statusLook* look = lookOf(serverStatus)) {
    buf.fillRect({390, 136, 6, 6}, look->c);
    drawTextOnBuffer(buf, look->word, 400, 133, look->c, false);
  }
  drawTextOnBuffer(buf, "Username", 145, 167, kLabelColour, false);
  username.render(buf);
  drawTextOnBuffer(buf, "Password", 145, 217, kLabelColour, false);
  password.render(buf);
  rememberMe.render(buf);
  loginBtn = kLoginButton;
  renderBtn(buf, loginBtn, loading ? "..." : "Login", loginHover);
  // The service's reasons can be long: they end at the panel's frame.
  drawTextClipped(buf, errorMsg, 145, 340, kErrorColour, false,
                  {kLoginPanel.x + 1, kLoginPanel.y + 1, kLoginPanel.w - 2, kLoginPanel.h - 2});
}

void loginScreenState::handleMouseMove(int64_t x, int64_t y) {
  loginHover = loginBtn.contains(x, y);
  rememberMe.hovered = rememberMe.containsPoint(x, y);
}

void loginScreenState::handleChar(char32_t ch) {
  if (loading) return;
  if (textInput* f = focus.focused()) f->handleChar(ch);
}

bool loginScreenState::handleKeyDown(screenContext& ctx, uint64_t vk, bool ctrl, bool shift) {
  if (loading) return false;
  switch (vk) {
    case VK_TAB_KEY:
      shift ? focus.focusPrev() : focus.focusNext();
      return true;
    case VK_RETURN_KEY:
      doLogin(ctx);
      return true;
    case VK_ESCAPE_KEY:
      ctx.requestClose();
      return true;
    default:
      if (textInput* f = focus.focused()) return f->handleKeyDown(vk, ctrl);
      return false;
  }
}

bool loginScreenState::handleClick(screenContext& ctx, int64_t x, int64_t y) {
  if (loading) return true;  // swallowed wherever it falls while a login runs
  if (focus.handleClick(x, y)) return true;
  if (rememberMe.containsPoint(x, y)) {
    rememberMe.toggle();
    return true;
  }
  if (loginBtn.contains(x, y)) {
    doLogin(ctx);
    return true;
  }
  // A click on the panel, its frame too, takes the focus away.
  if (kLoginPanel.contains(x, y)) {
    focus.clearFocus();
    return true;
  }
  return false;
}

void loginScreenState::doLogin(screenContext& ctx) {
  std::string name = username.getText(), secret = password.getText();
  if (name.empty() || secret.empty()) {
    errorMsg = kCredentialsRequired;
    return;
  }
  loading = true;
  errorMsg.clear();
  // The task works on copies; the checkbox cannot change while loading.
  ctx.startTask([&ctx, self = shared_from_this(), service = ctx.loginServiceAddress(), name = std::move(name),
                 secret = std::move(secret), remember = rememberMe.checked, dataDir = ctx.dataFolder()] {
    auto token = signIn(ctx.loginClient(), service.host, service.port, name, secret, signInMethod::password);
    if (!token) {
      ctx.runOnWindowThread([self, message = token.error().message] {
        self->loading = false;
        self->errorMsg = message;
      });
      return;
    }
    launcherAuth auth = loadLauncherAuth(dataDir);
    auth.LastUsername = name;
    auth.RememberMe = remember;
    (void)saveLauncherAuth(dataDir, auth);
    if (remember && !token->empty()) {
      (void)saveRememberToken(dataDir, name, *token);
    } else {
      clearRememberToken(dataDir);
    }
    ctx.runOnWindowThread([self, next = ctx.transitionAfterLogin()] {
      self->loading = false;
      next();
    });
  });
}

void loginScreenState::startPing(screenContext& ctx) {
  serverStatus = kStatusChecking;
  ctx.startTask([&ctx, self = shared_from_this(), service = ctx.loginServiceAddress()] {
    udpClient own(service.waits);
    const bool answered = own.Ping(service.host, service.port);
    ctx.runOnWindowThread([self, answered] { self->serverStatus = answered ? kStatusOnline : kStatusOffline; });
  });
}

void loginScreenState::startRememberLogin(screenContext& ctx) {
  auto saved = loadRememberToken(ctx.dataFolder());
  if (!saved || saved->Username.empty() || saved->Token.empty()) {
    clearRememberToken(ctx.dataFolder());
    startPing(ctx);
    return;
  }
  loading = true;
  errorMsg.clear();
  serverStatus = kStatusChecking;
  username.setText(saved->Username);
  ctx.startTask([&ctx, self = shared_from_this(), service = ctx.loginServiceAddress(), saved = std::move(*saved),
                 dataDir = ctx.dataFolder()] {
    auto answered = [&ctx, self] { ctx.runOnWindowThread([self] { self->serverStatus = kStatusOnline; }); };
    auto token = signIn(ctx.loginClient(), service.host, service.port, saved.Username, saved.Token, signInMethod::token,
                        answered);
    if (!token) {
      // Any failure forgets the token: the next start asks for the password.
      clearRememberToken(dataDir);
      const bool offline = token.error().kind != signInFailure::refused;
      ctx.runOnWindowThread([self, offline] {
        self->loading = false;
        if (offline) self->serverStatus = kStatusOffline;
      });
      return;
    }
    if (!token->empty()) (void)saveRememberToken(dataDir, saved.Username, *token);
    ctx.runOnWindowThread([self, next = ctx.transitionAfterLogin()] {
      self->loading = false;
      next();
    });
  });
}

}  // namespace qvn
