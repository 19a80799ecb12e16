#include "options.h"

#include <charconv>
#include <functional>
#include <map>

namespace qvn::devlogin {

namespace {

Result<uint64_t> wholeNumber(const std::string& option, const std::string& value, uint64_t max) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n > max) {
    return fail(option + ": expected a whole number from 0 to " + std::to_string(max) + ", got \"" + value + "\"");
  }
  return n;
}

using valueSetter = std::function<Status(devloginConfig&, const std::string& option, const std::string& value)>;

template <class T>
valueSetter numberInto(T devloginConfig::*field, uint64_t max) {
  return [=](devloginConfig& c, const std::string& option, const std::string& value) -> Status {
    auto n = wholeNumber(option, value, max);
    if (!n) return fail(n.error());
    c.*field = static_cast<T>(*n);
    return {};
  };
}

template <class T>
valueSetter faultNumberInto(T faultKnobs::*field, uint64_t max) {
  return [=](devloginConfig& c, const std::string& option, const std::string& value) -> Status {
    auto n = wholeNumber(option, value, max);
    if (!n) return fail(n.error());
    c.faults.*field = static_cast<T>(*n);
    return {};
  };
}

valueSetter millisInto(std::chrono::milliseconds* (*field)(devloginConfig&)) {
  return [=](devloginConfig& c, const std::string& option, const std::string& value) -> Status {
    auto n = wholeNumber(option, value, 3'600'000);
    if (!n) return fail(n.error());
    *field(c) = std::chrono::milliseconds(*n);
    return {};
  };
}

const std::map<std::string, valueSetter>& valueOptions() {
  static const std::map<std::string, valueSetter> options{
      {"--port", numberInto(&devloginConfig::port, 0xFFFF)},
      {"--data", [](devloginConfig& c, const std::string&, const std::string& value) -> Status {
         c.dataPath = value;
         return {};
       }},
      {"--retransmit-ms", millisInto([](devloginConfig& c) { return &c.retransmitInterval; })},
      {"--max-sends", numberInto(&devloginConfig::maxSends, 1000)},
      {"--drop-first", faultNumberInto(&faultKnobs::dropFirst, UINT32_MAX)},
      {"--garbage", faultNumberInto(&faultKnobs::garbageFirst, 1000)},
      {"--delay-ms", millisInto([](devloginConfig& c) { return &c.faults.delay; })},
      {"--refuse-login", [](devloginConfig& c, const std::string& option, const std::string& value) -> Status {
         auto n = wholeNumber(option, value, 0xFF);
         if (!n) return fail(n.error());
         c.faults.refuseLogin = static_cast<uint8_t>(*n);
         return {};
       }},
  };
  return options;
}

const std::map<std::string, bool devloginConfig::*>& switchOptions() {
  static const std::map<std::string, bool devloginConfig::*> options{{"--raw", &devloginConfig::rawReplies}};
  return options;
}

const std::map<std::string, bool faultKnobs::*>& faultSwitches() {
  static const std::map<std::string, bool faultKnobs::*> options{
      {"--silent", &faultKnobs::silent}, {"--wrong-port-first", &faultKnobs::wrongPortFirst}};
  return options;
}

}  // namespace

Result<devloginConfig> parseOptions(const std::vector<std::string>& args) {
  devloginConfig config;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (const auto s = switchOptions().find(option); s != switchOptions().end()) {
      config.*(s->second) = true;
    } else if (const auto f = faultSwitches().find(option); f != faultSwitches().end()) {
      config.faults.*(f->second) = true;
    } else if (const auto v = valueOptions().find(option); v != valueOptions().end()) {
      if (i + 1 == args.size()) return fail(option + ": missing value");
      if (auto set = v->second(config, option, args[++i]); !set) return fail(set.error());
    } else {
      return fail("unknown option \"" + option + "\"");
    }
  }
  if (config.dataPath.empty()) return fail("--data FILE is required");
  if (config.maxSends == 0) return fail("--max-sends: at least 1");
  return config;
}

}  // namespace qvn::devlogin
