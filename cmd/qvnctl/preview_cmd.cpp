// qvnctl preview: the launcher's frame as a PNG, for skin designers and visual checks.
#include <charconv>
#include <optional>

#include "ui/buttons.h"
#include "commands.h"
#include "ui/errordialog.h"
#include "ui/frame.h"
#include "png.h"
#include "ui/volumecontrol.h"

namespace qvn::ctl {

namespace {

constexpr char kPreviewUsage[] =
    "usage: qvnctl preview --out FRAME.png [--skin-dir DIR] [--progress F] [--status TEXT]\n"
    "                      [--enabled] [--hover NAME] [--pressed NAME] [--muted]\n"
    "                      [--error TEXT | --notice TEXT]\n";

struct previewOptions {
  std::string out, skinDir, status, hover, pressed, error, notice;
  std::optional<double> progress;
  bool enabled = false, muted = false, showBar = false;
};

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
