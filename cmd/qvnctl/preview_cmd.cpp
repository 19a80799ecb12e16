// qvnctl preview: the launcher's frame as a PNG, for skin designers and visual checks.
#include <charconv>
#include <optional>

#include "ui/buttons.h"
#include "commands.h"
#include "ui/errordialog.h"
#include "ui/frame.h"
#include "png.h"
#include "preview_screen.h"
#include "ui/volumecontrol.h"

namespace qvn::ctl {

namespace {

constexpr char kPreviewUsage[] =
    "usage: qvnctl preview --out FRAME.png [--skin-dir DIR] [--progress F] [--status TEXT]\n"
    "                      [--enabled] [--hover NAME] [--pressed NAME] [--muted]\n"
    "                      [--error TEXT | --notice TEXT]\n"
    "                      [--screen login|servers|chars|create] [--user NAME] [--password TEXT]\n"
    "                      [--server-status checking|online|offline] [--message TEXT] [--loading]\n"
    "                      [--lobby FILE.json [--account NAME]] [--selected N] [--countdown N]\n"
    "                      [--auto-login] [--delay N] [--class N] [--confirm-delete]\n"
    "  --lobby reads servers and an account's characters in the dev login service's format;\n"
    "  on the creation screen --user is the character's name and --selected its slot.\n";

struct previewOptions {
  std::string out, skinDir, status, hover, pressed, error, notice;
  std::optional<double> progress;
  bool enabled = false, muted = false, showBar = false;
  std::string lobbyFile, account;
  screenPreview screen;
};

bool parseInteger(const std::string& flag, const std::string& v, int64_t& into, std::ostream& err) {
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), into);
  if (ec == std::errc() && end == v.data() + v.size()) return true;
  err << "qvnctl preview: " << flag << " wants a whole number, not '" << v << "'\n";
  return false;
}

std::optional<previewOptions> parse(std::span<const std::string> args, std::ostream& err) {
  previewOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    const std::string* v = nullptr;
    if (a == "--enabled") o.enabled = true;
    else if (a == "--muted") o.muted = true;
    else if (a == "--out" && (v = value())) o.out = *v;
    else if (a == "--skin-dir" && (v = value())) o.skinDir = *v;
    else if (a == "--status" && (v = value())) o.status = *v, o.showBar = true;
    else if (a == "--hover" && (v = value())) o.hover = *v;
    else if (a == "--pressed" && (v = value())) o.pressed = *v;
    else if (a == "--error" && (v = value())) o.error = *v;
    else if (a == "--notice" && (v = value())) o.notice = *v;
    else if (a == "--screen" && (v = value())) o.screen.screen = *v;
    else if (a == "--user" && (v = value())) o.screen.user = *v;
    else if (a == "--password" && (v = value())) o.screen.password = *v;
    else if (a == "--server-status" && (v = value())) o.screen.status = *v;
    else if (a == "--message" && (v = value())) o.screen.message = *v;
    else if (a == "--lobby" && (v = value())) o.lobbyFile = *v;
    else if (a == "--account" && (v = value())) o.account = *v;
    else if (a == "--loading") o.screen.loading = true;
    else if (a == "--auto-login") o.screen.autoLogin = true;
    else if (a == "--confirm-delete") o.screen.confirmDelete = true;
    else if ((a == "--selected" || a == "--countdown" || a == "--delay" || a == "--class") && (v = value())) {
      int64_t& field = a == "--selected" ? o.screen.selected
                       : a == "--countdown" ? o.screen.countdown
                       : a == "--delay" ? o.screen.delay
                                        : o.screen.charClass;
      if (!parseInteger(a, *v, field, err)) return std::nullopt;
    }
    else if (a == "--progress" && (v = value())) {
      double f = 0;
      const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), f);
      if (ec != std::errc() || end != v->data() + v->size()) {
        err << "qvnctl preview: --progress wants a number from 0 to 1, not '" << *v << "'\n";
        return std::nullopt;
      }
      o.progress = f, o.showBar = true;
    } else {
      err << "qvnctl preview: unknown or incomplete option '" << a << "'\n" << kPreviewUsage;
      return std::nullopt;
    }
  }
  if (o.out.empty()) {
    err << kPreviewUsage;
    return std::nullopt;
  }
  return o;
}

class noWindow : public errorDialogWindow {
 public:
  void updateLayeredWindow() override {}
  void postMessage(uint32_t, uint64_t, int64_t) override {}
};

class dialogLayer : public frameLayers {
 public:
  dialogLayer(errorDialogs& dialogs, const skinImage& skin) : dialogs_(dialogs), skin_(skin) {}
  void renderErrorDialog(compositeBuffer& buf) override { dialogs_.renderErrorDialog(buf, skin_.width, skin_.height); }

 private:
  errorDialogs& dialogs_;
  const skinImage& skin_;
};

bool setState(std::vector<button>& buttons, const std::string& name, buttonState state, std::ostream& err) {
  if (name.empty()) return true;
  for (button& b : buttons) {
    if (b.name == name) {
      b.state = state;
      return true;
    }
  }
  err << "qvnctl preview: no button named '" << name << "' (exit, setup, run)\n";
  return false;
}

}  // namespace

int previewCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const auto o = parse(args, err);
  if (!o) return 2;

  // Missing or bad skin files fall back exactly as in the launcher, silently.
  std::optional<skinImage> skin;
  if (!o->skinDir.empty()) {
    if (auto fromDir = loadSkinBMP(o->skinDir + "/skin.bmp")) skin = std::move(*fromDir);
  }
  if (!skin) skin = loadEmbeddedSkin();
  if (!skin) {
    err << "Failed to load the launcher skin.\n";
    return 1;
  }

  std::vector<button> buttons = loadButtons(o->skinDir, {}, {}, {});
  for (button& b : buttons) b.disabled = b.disabled && !o->enabled;
  if (!setState(buttons, o->hover, buttonHover, err) || !setState(buttons, o->pressed, buttonPressed, err)) return 2;

  volumeControl volume{.muted = o->muted};
  positionVolumeControl(volume, *skin, computeBodyBounds(*skin).top);

  if (!o->screen.screen.empty()) {
    screenPreview screen = o->screen;
    if (!o->lobbyFile.empty()) {
      auto lobby = loadPreviewLobby(o->lobbyFile, o->account);
      if (!lobby) {
        err << "qvnctl preview: " << lobby.error().text() << '\n';
        return 1;
      }
      screen.lobby = std::move(*lobby);
    }
    auto frame = composeScreenPreview(std::move(*skin), std::move(buttons), o->muted, screen);
    if (!frame) {
      err << "qvnctl preview: " << frame.error().text() << '\n';
      return 2;
    }
    if (auto written = writePNG(o->out, frame->pixels, frame->width, frame->height); !written) {
      err << written.error().text() << '\n';
      return 1;
    }
    out << o->out << ": " << frame->width << "x" << frame->height << '\n';
    return 0;
  }

  noWindow window;
  errorDialogs dialogs(window);
  if (!o->error.empty()) dialogs.showError(o->error, true);
  if (!o->notice.empty()) dialogs.showInfoDialog(o->notice);
  dialogLayer layers(dialogs, *skin);

  const patchProgress progress{o->status, o->progress.value_or(0)};
  compositeBuffer buf = newCompositeBuffer(nullptr, skin->width, skin->height);
  if (!composeFrame(buf, {&*skin, o->showBar ? &progress : nullptr, &layers, &buttons, &volume})) {
    err << "qvnctl preview: cannot make a " << skin->width << "x" << skin->height << " frame\n";
    return 1;
  }
  if (auto written = writePNG(o->out, buf.pixels, buf.width, buf.height); !written) {
    err << written.error().text() << '\n';
    return 1;
  }
  out << o->out << ": " << buf.width << "x" << buf.height << '\n';
  return 0;
}

}  // namespace qvn::ctl
