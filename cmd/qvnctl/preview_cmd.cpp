// qvnctl preview: the launcher's frame as a PNG, for skin designers and visual checks.
#include <charconv>
#include <optional>

#include "ui/buttons.h"
#include "args.h"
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
    "                      [--error TEXT | --notice TEXT] [--scale S]\n"
    "                      [--screen login|servers|chars|create] [--user NAME] [--password TEXT]\n"
    "                      [--server-status checking|online|offline] [--message TEXT] [--loading]\n"
    "                      [--lobby FILE.json [--account NAME]] [--selected N] [--countdown N]\n"
    "                      [--auto-login] [--delay N] [--class N] [--confirm-delete]\n";

// Text fields cannot tell an absent option from an empty one. Where that matters, as for the bar,
// a separate flag such as showBar records that the option was given.
struct previewOptions {
  std::string out, skinDir, status, hover, pressed, error, notice;
  std::optional<double> progress;
  displayScale scale;
  bool enabled = false, muted = false, showBar = false;
  std::string lobbyFile, account;
  screenPreview screen;
};

// An entry with true takes a value; a bare name is a switch, read with has().
constexpr option kPreviewOptions[] = {
    {"--out", true},   {"--skin-dir", true}, {"--progress", true}, {"--status", true}, {"--enabled"},
    {"--hover", true}, {"--pressed", true},  {"--muted"},          {"--error", true},  {"--notice", true},
    {"--screen", true}, {"--user", true},     {"--password", true}, {"--server-status", true},
    {"--message", true}, {"--loading"},       {"--lobby", true},    {"--account", true},
    {"--selected", true}, {"--countdown", true}, {"--auto-login"},  {"--delay", true},
    {"--class", true},  {"--confirm-delete"}, {"--scale", true}};

// Printed straight after kPreviewUsage, hence the blank line it starts with.
constexpr char kPreviewHelp[] =
    "\n"
    "Writes the launcher's composed frame, with its alpha channel, to FRAME.png.\n"
    "\n"
    "  --out FRAME.png     the file to write (required)\n"
    "  --skin-dir DIR      a skin folder such as data/launcher/1; missing or bad files\n"
    "                      fall back to the built-in artwork, as in the launcher\n"
    "  --progress F        the progress bar at F, 0 to 1\n"
    "  --status TEXT       the progress bar's status text\n"
    "  --enabled           Setup and Run enabled\n"
    "  --hover NAME        a button hovered (exit, setup, run)\n"
    "  --pressed NAME      a button pressed\n"
    "  --muted             the mute control muted\n"
    "  --error TEXT        the error dialog with TEXT\n"
    "  --notice TEXT       the notice dialog with TEXT\n"
    "  --scale S           the display scale, as a factor or a percentage: 1.5 or 150%\n"
    "                      (from 0.5 to 5; default 1), the frame drawn as at that scale\n"
    "\n"
    "A screen over the frame, without a login service:\n"
    "  --screen NAME       login, servers, chars or create\n"
    "  --user NAME         the account name; on the creation screen, the character's name\n"
    "  --password TEXT     the password field's text (shown masked)\n"
    "  --server-status S   the login service's state: checking, online or offline\n"
    "  --message TEXT      the screen's error line (login and creation)\n"
    "  --loading           a login or creation under way\n"
    "  --lobby FILE.json   servers and characters, in the dev login service's data format\n"
    "  --account NAME      whose characters (default: the file's first account)\n"
    "  --selected N        the chosen server (index) or slot\n"
    "  --countdown N       the auto-login countdown at N seconds\n"
    "  --auto-login        the auto-login box checked\n"
    "  --delay N           the auto-login delay, 0 (Instant) to 3\n"
    "  --class N           the class shown on the creation screen\n"
    "  --confirm-delete    the delete confirmation open\n";

// "1.5" or "150%": the scale of that many DPI (rounded), from 50 % to 500 %.
std::optional<displayScale> parseScale(std::string_view text) {
  const bool percent = text.ends_with('%');
  if (percent) text.remove_suffix(1);
  double factor = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), factor);
  // The whole text must be consumed: "1.5x" stops at the x and is refused, and so are an empty
  // text and a lone "%".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (percent) factor /= 100;
  // Written as a negation so that NaN, which from_chars accepts and which fails both comparisons,
  // is refused too.
  if (!(factor >= 0.5 && factor <= 5)) return std::nullopt;
  // Adding one half before the cast rounds to the nearest whole DPI instead of down. "150%" and
  // "1.5" both arrive here as 1.5 and give the same scale.
  return displayScale{static_cast<uint32_t>(factor * kBaseDPI + 0.5)};
}

// The options, or nothing after a usage message on err (or the help on out).
std::optional<previewOptions> parse(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                                    int& status) {
  // Set to the usage-error code up front, because the early returns below are usage errors except
  // for the help, which sets 0. The caller reads it only when no options come back.
  status = 2;
  const auto cl = parseCommandLine(args, kPreviewOptions);
  if (!cl) {
    usageError(err, "preview", cl.error().text(), kPreviewUsage);
    return std::nullopt;
  }
  if (cl->help) {
    out << kPreviewUsage << kPreviewHelp;
    status = 0;
    return std::nullopt;
  }
  if (!cl->operands.empty()) {
    usageError(err, "preview", "unexpected argument '" + cl->operands[0] + "'", kPreviewUsage);
    return std::nullopt;
  }
  previewOptions o;
  // Leaves the field at its default when the option is absent.
  const auto text = [&](std::string_view name, std::string& to) {
    if (const std::string* v = cl->value(name)) to = *v;
  };
  text("--out", o.out);
  text("--skin-dir", o.skinDir);
  text("--status", o.status);
  text("--hover", o.hover);
  text("--pressed", o.pressed);
  text("--error", o.error);
  text("--notice", o.notice);
  text("--screen", o.screen.screen);
  text("--user", o.screen.user);
  text("--password", o.screen.password);
  text("--server-status", o.screen.status);
  text("--message", o.screen.message);
  text("--lobby", o.lobbyFile);
  text("--account", o.account);
  o.screen.loading = cl->has("--loading");
  o.screen.autoLogin = cl->has("--auto-login");
  o.screen.confirmDelete = cl->has("--confirm-delete");
  // Each number is parsed straight into its field, so an absent option keeps the default of
  // screenPreview, such as -1 for the selection. A minus sign is accepted, while "3.5" or "3s"
  // leaves characters over and is refused. No range is applied here.
  for (const auto& [name, field] : {std::pair{"--selected", &o.screen.selected}, {"--countdown", &o.screen.countdown},
                                    {"--delay", &o.screen.delay}, {"--class", &o.screen.charClass}}) {
    const std::string* v = cl->value(name);
    if (v == nullptr) continue;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), *field);
    if (ec != std::errc() || end != v->data() + v->size()) {
      usageError(err, "preview", std::string(name) + " wants a whole number, not '" + *v + "'", kPreviewUsage);
      return std::nullopt;
    }
  }
  o.enabled = cl->has("--enabled");
  o.muted = cl->has("--muted");
  // The presence of the option counts, not its text: --status alone draws the bar, at progress 0.
  o.showBar = cl->value("--status") != nullptr;
  if (const std::string* v = cl->value("--progress")) {
    double f = 0;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), f);
    if (ec != std::errc() || end != v->data() + v->size()) {
      usageError(err, "preview", "--progress wants a number from 0 to 1, not '" + *v + "'", kPreviewUsage);
      return std::nullopt;
    }
    o.progress = f, o.showBar = true;
  }
  if (const std::string* v = cl->value("--scale")) {
    const std::optional<displayScale> scale = parseScale(*v);
    if (!scale) {
      usageError(err, "preview", "--scale wants a factor from 0.5 to 5 or a percentage from 50% to 500%, not '" + *v + "'",
                 kPreviewUsage);
      return std::nullopt;
    }
    o.scale = *scale;
  }
  // Tested after the other options, so a malformed value is reported before a missing output file.
  // An empty --out counts as missing.
  if (o.out.empty()) {
    usageError(err, "preview", "--out FRAME.png wanted", kPreviewUsage);
    return std::nullopt;
  }
  return o;
}

// The dialogs need a window to redraw and to post messages to. Here both calls do nothing, since
// the frame is composed once, explicitly, after the dialog has been opened.
class noWindow : public errorDialogWindow {
 public:
  void updateLayeredWindow() override {}
  void postMessage(uint32_t, uint64_t, int64_t) override {}
};

// Lets composeFrame draw the dialog at its place among the layers, placed by the skin's own width
// and height. It keeps references only, so the dialogs and the skin must outlive it.
class dialogLayer : public frameLayers {
 public:
  dialogLayer(errorDialogs& dialogs, const skinImage& skin) : dialogs_(dialogs), skin_(skin) {}
  void renderErrorDialog(compositeBuffer& buf) override { dialogs_.renderErrorDialog(buf, skin_.width, skin_.height); }

 private:
  errorDialogs& dialogs_;
  const skinImage& skin_;
};

// An empty name means the option was not given and succeeds without touching a button. Names are
// matched exactly, and an unknown one is reported here, so the caller only has to return its exit
// code.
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

// Runs in two ways once skin and buttons are loaded: with --screen the frame comes from
// composeScreenPreview, otherwise it is composed here with the bar and dialogs. Returns 0 when the
// PNG is written or help was asked for, 2 for a bad command line, button name or refused screen,
// and 1 when loading, composing the plain frame or writing fails.
int previewCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  int status = 0;
  const auto o = parse(args, out, err, status);
  if (!o) return status;

  // Missing or bad skin files fall back exactly as in the launcher, silently.
  std::optional<skinImage> skin;
  // A failed load only leaves skin empty, which sends control on to the embedded one.
  if (!o->skinDir.empty()) {
    if (auto fromDir = loadSkinBMP(o->skinDir + "/skin.bmp")) skin = std::move(*fromDir);
  }
  if (!skin) skin = loadEmbeddedSkin();
  if (!skin) {
    err << "Failed to load the launcher skin.\n";
    return 1;
  }

  std::vector<button> buttons = loadButtons(o->skinDir, {}, {}, {});
  // --enabled can only clear the flag; without it each button keeps the state it was loaded with.
  for (button& b : buttons) b.disabled = b.disabled && !o->enabled;
  // Hover is applied before pressed, so a button named by both ends up pressed.
  if (!setState(buttons, o->hover, buttonHover, err) || !setState(buttons, o->pressed, buttonPressed, err)) return 2;

  // Used by the plain frame only; composeScreenPreview builds and places a volume control of its
  // own from the muted flag.
  volumeControl volume{.muted = o->muted};
  positionVolumeControl(volume, *skin, computeBodyBounds(*skin).top);

  // This branch takes no bar, error or notice, so those options have no effect together with
  // --screen. In the same way, --lobby is read only here.
  if (!o->screen.screen.empty()) {
    // A copy, because the parsed options are const and the lobby has to be added to them.
    screenPreview screen = o->screen;
    if (!o->lobbyFile.empty()) {
      auto lobby = loadPreviewLobby(o->lobbyFile, o->account);
      if (!lobby) {
        err << "qvnctl preview: " << lobby.error().text() << '\n';
        return 1;
      }
      screen.lobby = std::move(*lobby);
    }
    // Skin and buttons are moved away here, so this branch must return before the code below,
    // which still needs them. An unknown screen name is found only inside this call and comes back
    // as its error, hence exit code 2.
    auto frame = composeScreenPreview(std::move(*skin), std::move(buttons), o->muted, screen, o->scale);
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

  // The order of these declarations matters: the dialogs are built on the window and the layer on
  // the dialogs, so each is destroyed before what it refers to.
  noWindow window;
  errorDialogs dialogs(window);
  if (!o->error.empty()) dialogs.showError(o->error, true);
  if (!o->notice.empty()) dialogs.showInfoDialog(o->notice);
  dialogLayer layers(dialogs, *skin);

  // Without --progress the bar stands at 0, which is what --status on its own shows.
  const patchProgress progress{o->status, o->progress.value_or(0)};
  compositeBuffer buf = newCompositeBuffer(nullptr, skin->width, skin->height, o->scale);
  // A null progress pointer leaves the bar out, and the status text with it.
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
