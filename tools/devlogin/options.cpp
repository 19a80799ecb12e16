/*
 * Turns the command line into a configuration by looking each argument up in one of two tables:
 * switches that stand alone, and options that take a number. The two path options are handled by
 * name. Arguments are applied from left to right, so the last of a repeated option wins, and the
 * first error ends the parsing. Rules about the configuration as a whole are checked after the
 * loop.
 */
#include "options.h"

#include <charconv>
#include <functional>
#include <map>

namespace qvn::devlogin {

namespace {

// One hour.
constexpr uint64_t kMaxMillis = 3'600'000;

Result<uint64_t> wholeNumber(const std::string& option, const std::string& value, uint64_t max) {
  uint64_t n = 0;
  // from_chars accepts no plus sign or leading space and stops at the first character that is not
  // a digit. "70x" therefore yields 70 with end before the x, which the comparison with the end of
  // the value rejects. An empty value or one too large for 64 bits is reported in ec.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n > max) {
    return fail(option + ": expected a whole number from 0 to " + std::to_string(max) + ", got \"" + value + "\"");
  }
  return n;
}

using switchSetter = void (*)(devloginConfig&);
// Stores a number already checked against the option's maximum.
using numberSetter = void (*)(devloginConfig&, uint64_t);

const std::map<std::string, switchSetter>& switches() {
  // The lambdas capture nothing, so they convert to plain function pointers.
  static const std::map<std::string, switchSetter> options{
      {"--raw", [](devloginConfig& c) { c.rawReplies = true; }},
      {"--silent", [](devloginConfig& c) { c.faults.silent = true; }},
      {"--unanswered-characters", [](devloginConfig& c) { c.faults.unansweredCharacters = true; }},
      {"--wrong-port-first", [](devloginConfig& c) { c.faults.wrongPortFirst = true; }},
  };
  return options;
}

// The maximum also protects the setter's narrowing cast: --port stops at 65535, the largest
// uint16_t, so no accepted number is cut.
struct numberOption {
  uint64_t max;
  numberSetter set;
};

const std::map<std::string, numberOption>& numbers() {
  using std::chrono::milliseconds;
  static const std::map<std::string, numberOption> options{
      {"--port", {0xFFFF, [](devloginConfig& c, uint64_t n) { c.port = static_cast<uint16_t>(n); }}},
      {"--retransmit-ms", {kMaxMillis, [](devloginConfig& c, uint64_t n) { c.retransmitInterval = milliseconds(n); }}},
      {"--max-sends", {1000, [](devloginConfig& c, uint64_t n) { c.maxSends = static_cast<uint32_t>(n); }}},
      {"--drop-first", {UINT32_MAX, [](devloginConfig& c, uint64_t n) { c.faults.dropFirst = static_cast<uint32_t>(n); }}},
      {"--garbage", {1000, [](devloginConfig& c, uint64_t n) { c.faults.garbageFirst = static_cast<uint32_t>(n); }}},
      {"--delay-ms", {kMaxMillis, [](devloginConfig& c, uint64_t n) { c.faults.delay = milliseconds(n); }}},
      {"--refuse-login", {0xFF, [](devloginConfig& c, uint64_t n) { c.faults.refuseLogin = static_cast<uint8_t>(n); }}},
  };
  return options;
}

}  // namespace

Result<devloginConfig> parseOptions(const std::vector<std::string>& args) {
  devloginConfig config;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (const auto s = switches().find(option); s != switches().end()) {
      s->second(config);
      continue;
    }
    const auto n = numbers().find(option);
    // For a path option n is the table's end, so the path branch must finish before n is
    // dereferenced below.
    const bool isPath = option == "--data" || option == "--log";
    if (!isPath && n == numbers().end()) return fail("unknown option \"" + option + "\"");
    if (i + 1 == args.size()) return fail(option + ": missing value");
    // The next argument is taken as the value whatever it looks like: "--data --raw" reads the
    // file name "--raw" and does not set the switch.
    const std::string& value = args[++i];
    if (isPath) {
      (option == "--data" ? config.dataPath : config.logPath) = value;
      continue;
    }
    const auto number = wholeNumber(option, value, n->second.max);
    if (!number) return fail(number.error());
    n->second.set(config, *number);
  }
  if (config.dataPath.empty()) return fail("--data FILE is required");
  // The table only knows upper limits and lets 0 through, so the lower one is checked here.
  if (config.maxSends == 0) return fail("--max-sends: at least 1");
  return config;
}

}  // namespace qvn::devlogin
