/*
 * Decides whether a signed manifest may be used, and keeps the release number and mirrors of an
 * accepted one on disk. Control runs from the signature file, parsed once and bound to each key,
 * through the check of the manifest's text to its header lines and then the release number, and
 * stops at the first step that refuses. Nothing here is shared between calls: the last accepted
 * release comes in as an argument, so a caller loads the state before the check and saves it after
 * an acceptance. Header and state file go through the same number and URL checks, so a URL taken
 * from one is readable from the other.
 */
#include "patch/release.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "patch/manifest.h"
#include "platform/files.h"
#include "platform/replacefile.h"
#include "platform/wholefile.h"
#include "sign/der.h"

namespace qvn {

namespace {

constexpr std::string_view kReleaseKey = "#release";
constexpr std::string_view kMirrorKey = "#mirror";
// A state made from an accepted header needs at most 29 bytes for the release line and 32 * (7 +
// 2048 + 1) = 65792 for the mirrors, far below this 1048576.
constexpr uint64_t kMaxReleaseStateBytes = 1 << 20;

// Calls f(line) for every line of text as it stands.
template <class F>
void forEachRawLine(std::string_view text, F&& f) {
  // An empty text gives no call, and a final line feed opens no further line: "a\nb\n" gives "a"
  // and "b". Without a line feed, substr(0, npos) takes all that is left.
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    f(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
}

// Calls f(line) for every line of text, trimmed as the manifest parser trims.
template <class F>
void forEachLine(std::string_view text, F&& f) {
  forEachRawLine(text, [&](std::string_view line) { f(text::trimSpace(line)); });
}

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<uint64_t> parseRelease(std::string_view digits) {
  // The largest 64-bit number, 18446744073709551615, has 20 digits. A 20-digit number above it
  // gets past this test and is refused by from_chars as out of range.
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars stops at the first character that is no digit, so "12x" parses as 12 and is refused
  // only because end falls short. Signs and blanks are refused too.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::string_view withoutTrailingSlashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

}  // namespace

bool isMirrorURL(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  if (rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#') return false;
  if (url.size() > kMaxMirrorURLBytes) return false;
  // The char is unsigned so that bytes from 0x80 up do not turn negative and count as control
  // characters where char is signed.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  // A query or fragment would swallow the paths the launcher appends.
  return url.find_first_of("?#") == std::string_view::npos;
}

Result<releaseHeader> readReleaseHeader(std::string_view manifest) {
  releaseHeader header;
  std::optional<Error> error;
  size_t mirrorLines = 0;
  // Header lines are looked for in the whole text, not only at its top. The first error stands,
  // and the lines after it are passed over.
  forEachRawLine(manifest, [&](std::string_view raw) {
    // An entry's line begins with its hash: of the thousands of lines, only
    // those that may begin with '#' once trimmed are trimmed.
    if (error || raw.empty() || isAsciiAlnum(raw[0])) return;
    const std::string_view line = text::trimSpace(raw);
    if (!line.starts_with('#')) return;
    const size_t tab = line.find('\t');
    const std::string_view key = line.substr(0, tab);
    // Without a tab the value is empty: a bare "#release" is then an error, while a bare "#mirror"
    // is counted and otherwise passed over.
    const std::string_view value = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    if (key == kReleaseKey) {
      const auto n = parseRelease(value);
      if (!n) {
        error = Error("manifest: release line without a release number");
      } else if (header.release) {
        error = Error("manifest: two release lines");
      } else {
        header.release = n;
      }
    } else if (key == kMirrorKey) {
      // Counted before the URL is looked at, so unusable and repeated mirror lines use up the
      // limit too: the 33rd line fails the header whatever it holds.
      if (++mirrorLines > kMaxMirrors) {
        error = Error("manifest: more than " + std::to_string(kMaxMirrors) + " mirrors");
      } else if (isMirrorURL(value)) {
        header.mirrors.emplace_back(withoutTrailingSlashes(value));
      }
    }
  });
  if (error) return fail(std::move(*error));
  return header;
}

std::string_view refusalText(refusal why) {
  switch (why) {
    case refusal::signatureMissing: return "the file list is not signed";
    case refusal::signatureMalformed: return "the file list's signature is malformed";
    case refusal::signatureBad: return "the file list's signature does not verify";
    case refusal::signatureUnchecked: return "the file list's signature could not be checked";
    case refusal::malformed: return "the file list is malformed";
    case refusal::noRelease: return "the file list names no release";
    case refusal::older: return "the file list is older than the release already installed";
  }
  // Reached only by a value outside the enumeration. The switch has no default label, so compilers
  // can warn when a new reason has no text.
  return "the file list was refused";
}

namespace {

// The unexpected value converts to checked<T> for whatever T the caller returns, so one helper
// serves both the preparation and the check.
std::unexpected<manifestRefusal> refuse(refusal why, Error error) {
  return std::unexpected(manifestRefusal{why, std::move(error)});
}

}  // namespace

checked<manifestCheck> prepareManifestCheck(const publisherKeys& keys, std::string_view signatureFile) {
  auto signature = sign::readDerSignature(signatureFile);
  if (!signature)
    return refuse(refusal::signatureMalformed, wrap("manifest signature is malformed", std::move(signature.error())));
  manifestCheck checks;
  for (const platform::ecPublicKey& key : keys) {
    auto check = platform::p256Check::make(key, *signature);
    // One key whose check cannot be made ends the preparation, even if another key's check is
    // already made.
    if (!check) return refuse(refusal::signatureUnchecked, wrap("manifest signature", std::move(check.error())));
    checks.byKey.push_back(std::move(*check));
  }
  if (checks.byKey.empty()) return refuse(refusal::signatureUnchecked, Error("manifest signature: no key to check it with"));
  return checks;
}

checked<releaseHeader> checkSignedManifest(const publisherKeys& keys, std::string_view manifest,
                                           std::string_view signatureFile, uint64_t lastAccepted) {
  auto check = prepareManifestCheck(keys, signatureFile);
  if (!check) return std::unexpected(std::move(check.error()));
  return checkSignedManifest(*check, manifest, lastAccepted);
}

Status verifyByAnyKey(manifestCheck& check, std::string_view manifest, const keyVerifier& verify) {
  std::optional<Error> refused;
  for (platform::p256Check& byKey : check.byKey) {
    auto verified = verify(byKey, manifest);
    if (verified) return {};
    // Only the first key's error is kept, and the caller picks the refusal from it: if the first
    // key finds a bad signature and the second check breaks down, the reason is signatureBad.
    if (!refused) refused = std::move(verified.error());
  }
  if (!refused) return fail("manifest signature: no key to check it with");
  return fail(std::move(*refused));
}

checked<releaseHeader> checkSignedManifest(manifestCheck& check, std::string_view manifest, uint64_t lastAccepted) {
  const auto byAnyKey = [&check](std::string_view text) {
    return verifyByAnyKey(check, text, [](platform::p256Check& byKey, std::string_view t) { return byKey.verify(t); });
  };
  return checkSignedManifest(byAnyKey, manifest, lastAccepted);
}

checked<releaseHeader> checkSignedManifest(const manifestVerifier& verify, std::string_view manifest,
                                           uint64_t lastAccepted) {
  // Anything but a check that passed refuses the manifest: a failure of the
  // cryptography itself is no signature that verified.
  if (auto verified = verify(manifest); !verified) {
    // Runs before the header is read, so no release number or mirror is taken from text whose
    // signature did not verify.
    const refusal why = platform::isBadSignature(verified.error()) ? refusal::signatureBad : refusal::signatureUnchecked;
    return refuse(why, wrap("manifest signature", std::move(verified.error())));
  }
  auto header = readReleaseHeader(manifest);
  if (!header) return refuse(refusal::malformed, std::move(header.error()));
  if (!header->release) return refuse(refusal::noRelease, Error("signed manifest names no release"));
  // With lastAccepted 7, releases 7 and 8 pass and 6 is refused; with 0, the state of a new
  // install, every release passes.
  if (*header->release < lastAccepted)
    return refuse(refusal::older, Error("signed manifest is release " + std::to_string(*header->release) +
                                        ", older than release " + std::to_string(lastAccepted) + " already accepted"));
  return std::move(*header);
}

Result<releaseState> loadReleaseState(const installFolder& install) {
  const std::string file = install.releaseStateFile();
  // Only "not found" counts as a fresh install. Any other failure of the status call goes on to
  // the read, whose own error is then returned.
  if (const auto status = platform::fileStatus(file); !status && platform::isNotFound(status.error())) return releaseState{};
  // The kept mirrors are capped in number and length, so a state file the
  // launcher wrote is far below this.
  auto text = platform::readWholeFile(file, kMaxReleaseStateBytes);
  if (!text) return fail(std::move(text.error()));
  releaseState state;
  bool named = false;
  forEachLine(*text, [&](std::string_view line) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    const std::string_view key = line.substr(0, tab), value = line.substr(tab + 1);
    if (key == "release") {
      if (auto n = parseRelease(value)) {
        // The highest number wins whatever the order: lines with 5 and 3 give 5. A release line
        // that does not parse is passed over, and does not count as naming one.
        state.release = std::max(state.release, *n);
        named = true;
      }
    } else if (key == "mirror" && isMirrorURL(value) && state.mirrors.size() < kMaxMirrors) {
      // Mirrors beyond the limit are dropped here, not treated as an error as in a manifest's
      // header.
      state.mirrors.emplace_back(value);
    }
  });
  // An empty or cut file ends here as well if no readable release line is left.
  if (!named) return fail("names no release");
  return state;
}

// Writes the state as given, without comparing it with the one on disk: a caller that passes a
// lower release lowers the bar for later manifests.
Status saveReleaseState(const installFolder& install, const releaseState& state) {
  std::string text = "release\t" + std::to_string(state.release) + "\n";
  for (const std::string& m : state.mirrors) text += "mirror\t" + m + "\n";
  if (auto made = platform::makeDirectories(install.dataFolder()); !made) return made;
  return replaceFileIfChanged(install.releaseStateFile(), text);
}

}  // namespace qvn
