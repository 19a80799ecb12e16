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

namespace {

// Saves what the player chose with this login: the login preferences, and the
// token kept or forgotten as Remember me says. Each is tried whatever became
// of the others; what did not take is told (empty when all did).
std::string saveLoginChoices(const std::string& dataDir, const std::string& name, bool remember,
                             const std::string& token) {
  std::string notSaved;
  const auto tell = [&notSaved](const char* what, const Status& saved) {
    if (saved) return;
    if (!notSaved.empty()) notSaved += "\n";
    notSaved += what + saved.error().text();
  };
  launcherAuth auth = loadLauncherAuth(dataDir);
  auth.LastUsername = name;
  auth.RememberMe = remember;
  tell(kLoginPreferencesNotSaved, saveLauncherAuth(dataDir, auth));
  if (remember && !token.empty()) {
    tell(kRememberMeNotSaved, saveRememberToken(dataDir, name, token));
  } else {
    tell(kSavedLoginNotRemoved, clearRememberToken(dataDir));
  }
  return notSaved;
}

}  // namespace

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
    const std::string notSaved = saveLoginChoices(dataDir, name, remember, *token);
    ctx.runOnWindowThread([&ctx, self, next = ctx.transitionAfterLogin(), notSaved] {
      self->loading = false;
      next();
      if (!notSaved.empty()) ctx.showError(notSaved);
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
    // A token that stays is unreadable again at the next start: nothing
    // the player chose hangs on its removal.
    (void)clearRememberToken(ctx.dataFolder());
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
      // One that stays is refused again there, and forgotten then.
      (void)clearRememberToken(dataDir);
      const bool offline = token.error().kind != signInFailure::refused;
      ctx.runOnWindowThread([self, offline] {
        self->loading = false;
        if (offline) self->serverStatus = kStatusOffline;
      });
      return;
    }
    // The saved token was used up: without its successor the next start
    // asks for the password, which the player is told.
    std::string notSaved;
    if (auto kept = token->empty() ? Status{} : saveRememberToken(dataDir, saved.Username, *token); !kept) {
      notSaved = kRememberMeNotSaved + kept.error().text();
    }
    ctx.runOnWindowThread([&ctx, self, next = ctx.transitionAfterLogin(), notSaved] {
      self->loading = false;
      next();
      if (!notSaved.empty()) ctx.showError(notSaved);
    });
  });
}

}  // namespace qvn
