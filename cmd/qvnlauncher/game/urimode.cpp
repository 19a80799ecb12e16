/*
 * Registers the executable as the handler of links, recognises a link among the program's
 * arguments and turns it into an entry token and a client start. handleURIMode runs that last
 * part: parseLink takes the link apart with readQuery, then the token is written and the client
 * launched. The checks on single values come after decoding, since escapes can produce bytes the
 * raw link did not hold.
 */
#include "game/urimode.h"

#include <charconv>
#include <cstdint>

#include "base/text.h"
#include "platform/files.h"

namespace qvn {

// The quotes keep a path with blanks in one piece, and the link arrives as the single argument
// isURIMode looks at.
std::string schemeCommand(const std::string& exePath) { return "\"" + exePath + "\" \"%1\""; }

void registerURIScheme(platform::userRegistry& registry, const std::string& exePath) {
  const std::string command = schemeCommand(exePath);
  if (auto current = registry.readString(kSchemeCommandKey, "");
      current && platform::equalIgnoringCase(*current, command)) {
    return;
  }
  const platform::registryValue scheme[] = {{"", kSchemeDescription}, {"URL Protocol", ""}};
  // The command is written last because the check above looks only at it: if this write fails, the
  // old command stays and the next start tries again.
  if (!registry.writeStrings(kSchemeKey, scheme)) return;
  const platform::registryValue open[] = {{"", command}};
  // Unregistered, links go unanswered; the launcher itself runs on.
  (void)registry.writeStrings(kSchemeCommandKey, open);
}

void registerURIScheme() {
  auto registry = platform::currentUserRegistry();
  // The executable's path is already absolute on every platform.
  const auto exe = platform::executablePath();
  if (registry && exe) registerURIScheme(*registry, *exe);
}

std::pair<std::string, bool> isURIMode(std::span<const std::string> args) {
  if (args.size() < 2) return {"", false};
  const std::string& first = args[1];
  if (first.size() >= 6 && text::toLower(first.substr(0, 6)) == "qvn://") return {first, true};
  return {"", false};
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query key or value: "+" is a blank, %XX a byte; a broken escape makes
// the whole pair unusable, as if it were not there.
std::optional<std::string> queryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // Both digits must lie inside the text: in "a%4" the escape starts at 1, and 1 + 2 reaches
      // the size 3, so it is refused.
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct linkQuery {
  std::string user, host, port, slot, token;
};

// The first value of each key the link uses; pairs split at "&", key and
// value at the first "=". A pair with a ";" in it or a broken escape is skipped.
linkQuery readQuery(std::string_view query) {
  linkQuery q;
  bool seen[5] = {};
  // Fields, keys and seen flags share one index, so a new key needs the same place in each.
  std::string* fields[5] = {&q.user, &q.host, &q.port, &q.slot, &q.token};
  static constexpr std::string_view kKeys[5] = {"user", "host", "port", "slot", "token"};
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const size_t eq = pair.find('=');
    const auto key = queryUnescape(pair.substr(0, eq));
    const auto value = queryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) continue;
    for (int k = 0; k < 5; ++k) {
      // The flag, not an empty field, marks a key as taken: "user=&user=ann" keeps the empty user,
      // and parseLink then refuses the link.
      if (*key == kKeys[k] && !seen[k]) {
        seen[k] = true;
        *fields[k] = *value;
      }
    }
  }
  return q;
}

// A decimal integer with an optional sign, nothing else.
std::optional<int64_t> parseDecimal(std::string_view s) {
  const bool plus = s.starts_with('+');
  if (plus) s.remove_prefix(1);
  // from_chars reads a minus but no plus, so the plus is removed by hand; without this test "+-5"
  // would pass as -5.
  if (s.empty() || (plus && s.front() == '-')) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Refuses a number too large for 64 bits, and one with anything after it, such as "80x".
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool hasControlByte(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::optional<entryToken> parseLink(std::string_view link) {
  // A URL holds no raw control characters.
  if (hasControlByte(link)) return std::nullopt;
  const size_t colon = link.find(':');
  if (colon == std::string_view::npos || text::toLower(link.substr(0, colon)) != "qvn") return std::nullopt;
  std::string_view rest = link.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  rest = rest.substr(0, rest.find('#'));
  const size_t authorityEnd = rest.find_first_of("/?");
  // The whole authority must match, in lower case: "play?" and "play/?" pass, "play:80" does not.
  if (rest.substr(0, authorityEnd) != "play") return std::nullopt;
  const size_t question = rest.find('?');
  const linkQuery q = readQuery(question == std::string_view::npos ? std::string_view() : rest.substr(question + 1));

  if (q.user.empty() || q.host.empty() || q.port.empty()) return std::nullopt;
  const auto port = parseDecimal(q.port);
  if (!port || *port <= 0 || *port > 65535) return std::nullopt;
  // "%0A" passes the control byte test as three plain characters and is a line feed only now,
  // after decoding.
  if (forgesLines(q.user) || forgesLines(q.host) || forgesLines(q.token)) return std::nullopt;
  int slot = 0;
  // A bad slot does not spoil the link: "slot=9", like a missing slot, gives slot 0.
  if (const auto s = parseDecimal(q.slot); s && *s >= 0 && *s <= 5) slot = static_cast<int>(*s);
  return entryToken{q.user, slot, q.host, static_cast<int>(*port), q.token};
}

bool handleURIMode(const std::string& link, const std::string& dataDir, const launcherConfig&,
                   const std::function<Status()>& launch, const std::function<void(const std::string&)>& report) {
  const auto token = parseLink(link);
  if (!token) return false;
  if (!writeEntryToken(dataDir, *token)) return false;
  if (auto started = launch(); !started && report) report(gameStartFailure(started.error()));
  return true;
}

}  // namespace qvn
