// qvnctl patch: the launcher's patch run without its window, for players on
// any system, support staff and CI jobs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "commands.h"
#include "config/config.h"
#include "patch/patcher.h"
#include "patch/updateurl.h"
#include "platform/http.h"
#include "platform/process.h"
#include "printable.h"

namespace qvn::ctl {

namespace {

constexpr char kPatchUsage[] = "usage: qvnctl patch INSTALL_DIR [--url URL]\n";

// A bar on a terminal, redrawn in place; otherwise each new status on a line.
class progressReport {
 public:
  progressReport(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

  void operator()(const patcherProgress& now) {
    std::lock_guard lock(mu_);
    if (terminal_) {
      const double fraction = std::isfinite(now.progress) ? std::clamp(now.progress, 0.0, 1.0) : 0.0;
      const int filled = static_cast<int>(fraction * kWidth);
      char percent[8];
      std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
      err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << percent << ' '
           << printable(now.status) << "\x1b[K" << std::flush;
      drew_ = true;
    } else if (now.status != last_) {
      err_ << printable(now.status) << '\n' << std::flush;
    }
    last_ = now.status;
  }

  void end() {
    std::lock_guard lock(mu_);
    if (drew_) err_ << '\n' << std::flush;
  }

 private:
  static constexpr int kWidth = 30;
  std::mutex mu_;
  std::ostream& err_;
  const bool terminal_;
  bool drew_ = false;
  std::string last_;
};

}  // namespace

int patchCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  std::string url;
  if (args.size() == 3 && args[1] == "--url") url = args[2];
  // An empty folder name would patch the current folder.
  if (args.empty() || args[0].empty() || (args.size() != 1 && url.empty())) {
    err << kPatchUsage;
    return 2;
  }
  const std::string& installDir = args[0];
  // The launcher's own choice: general.cfg's URL, else the built-in one.
  url = effectiveUpdateURL(url.empty() ? loadGeneralCfg(installDir + "/data").UpdateURL : url);

  progressReport report(err, platform::standardErrorIsTerminal());
  auto state = std::make_shared<patcherState>(url, [&report](const patcherProgress& now) { report(now); });
  // The same run as the launcher's, with its failure guard, waited for here.
  state->start(installDir, [] { return platform::newHttpClient(); }).join();
  report.end();

  if (state->hasFailed()) {
    err << printable(state->failMessage(), true) << '\n';
    return 1;
  }
  out << state->getState().status << '\n';
  return 0;
}

}  // namespace qvn::ctl
