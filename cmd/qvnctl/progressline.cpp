#include "progressline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "printable.h"

namespace qvn::ctl {

namespace {

constexpr size_t kBarWidth = 30;
// A bar narrower than this tells nothing the percentage does not.
constexpr size_t kNarrowestBar = 10;
// "[", "] ", "100%" and " " around the bar.
constexpr size_t kAroundBar = 8;

// s cut to at most n bytes, not inside a UTF-8 sequence.
std::string cut(std::string s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s;
}

}  // namespace

// One column is left free: a line that fills the last column wraps on some terminals.
progressReport::progressReport(std::ostream& err, bool terminal, int columns)
    : err_(err), terminal_(terminal), width_(static_cast<size_t>(columns > 1 ? columns - 1 : 79)) {}

void progressReport::operator()(const patcherProgress& now) {
  std::lock_guard lock(mu_);
  if (terminal_) {
    const double fraction = std::isfinite(now.progress) ? std::clamp(now.progress, 0.0, 1.0) : 0.0;
    std::string status = tool::printable(now.status);
    // A status that fits the line whole (a download's with its pace) is
    // kept whole: the bar gives way, narrower or altogether. A longer one is
    // cut after the whole bar.
    size_t barWidth = kBarWidth;
    if (kAroundBar + kBarWidth + status.size() > width_ && status.size() <= width_) {
      const size_t room = width_ - status.size();
      barWidth = room >= kAroundBar + kNarrowestBar ? room - kAroundBar : 0;
    }
    std::string line;
    if (barWidth > 0) {
      const auto filled = static_cast<size_t>(fraction * static_cast<double>(barWidth));
      char percent[8];
      std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
      // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about a
      // string that starts as "[" + a temporary.
      line = "[";
      line.append(filled, '#').append(barWidth - filled, '.');
      line.append("] ").append(percent).append(1, ' ').append(status);
      line = cut(std::move(line), width_);
    } else {
      line = std::move(status);
    }
    // A check reports every file: the terminal is written only when the
    // line it shows changes.
    if (drew_ && line == shown_) return;
    shown_ = line;
    // Blanks over what is left of a longer line before.
    err_ << '\r' << line << std::string(drawn_ > line.size() ? drawn_ - line.size() : 0, ' ') << std::flush;
    drawn_ = line.size();
    drew_ = true;
  } else if (now.status != last_) {
    err_ << tool::printable(now.status) << '\n' << std::flush;
  }
  last_ = now.status;
}

void progressReport::end() {
  std::lock_guard lock(mu_);
  if (drew_) err_ << '\n' << std::flush;
}

}  // namespace qvn::ctl
