/*
 * Turns the argument list into options in one pass from left to right. Flags are handled in the
 * loop of parseOptions, while an option with a value goes to apply, which fills the config and its
 * faults with the help of number and pathValue. The first bad argument ends the parse with an
 * error, and the root is checked last since it may come anywhere.
 */
#include <charconv>

#include "devupdate.h"

namespace qvn::devupdate {

namespace {

// The whole text must be a number that fits T: "80x" leaves a rest and 70000 is out of range for
// uint16_t, so both fail.
template <class T>
Result<T> number(const std::string& text) {
  T n{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return fail("not a number: " + text);
  return n;
}

// "PATH=VALUE", split at the last "=" (paths may hold one, values do not).
Result<std::pair<std::string, std::string>> pathValue(const std::string& text) {
  const auto eq = text.rfind('=');
  // "a=b=5" gives "a=b" and "5"; "=5" has no path and is refused.
  if (eq == std::string::npos || eq == 0) return fail("expected PATH=VALUE: " + text);
  return std::pair{text.substr(0, eq), text.substr(eq + 1)};
}

Status apply(options& o, const std::string& name, const std::string& value) {
  faultSet& f = o.cfg.faults;
  if (name == "--root") {
    o.cfg.root = value;
  } else if (name == "--port") {
    auto port = number<uint16_t>(value);
    if (!port) return fail(port.error());
    o.cfg.port = *port;
  } else if (name == "--reset") {
    f.reset.insert(value);
  } else if (name == "--stall") {
    f.stall.insert(value);
  } else if (name == "--wrong-bytes") {
    f.wrongBytes.insert(value);
  } else if (name == "--hold") {
    f.hold.insert(value);
  } else if (name == "--ignore-ranges") {
    f.ignoreRanges.insert(value);
  } else if (name == "--silent-mid-body") {
    f.silentMidBody.insert(value);
  } else {
    auto pv = pathValue(value);
    if (!pv) return fail(pv.error());
    const auto& [path, v] = *pv;
    if (name == "--redirect") {
      f.redirect[path] = v;
      return {};
    }
    auto n = number<int64_t>(v);
    if (!n) return fail(n.error());
    // The server takes a rate or delay of 0 as no fault, so --slow and --trickle accept only
    // positive numbers.
    if (name == "--status") f.status[path] = static_cast<int>(*n);
    else if (name == "--slow" && *n > 0) f.bytesPerSecond[path] = *n;
    else if (name == "--trickle" && *n > 0) f.trickleMs[path] = *n;
    else return fail("unknown option or bad value: " + name + " " + value);
  }
  return {};
}

}  // namespace

Result<options> parseOptions(const std::vector<std::string>& args) {
  options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--make-manifest") {
      o.makeManifest = true;
    } else if (name == "--tls") {
      o.cfg.tls = true;
    } else if (i + 1 == args.size()) {
      // Leaving here keeps args[++i] below inside the list.
      return fail("missing value or unknown option: " + name);
    } else if (auto s = apply(o, name, args[++i]); !s) {
      return fail(s.error());
    }
  }
  if (o.cfg.root.empty()) return fail("--root is required");
  return o;
}

}  // namespace qvn::devupdate
