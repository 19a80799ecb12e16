#include "patch/release.h"

#include <charconv>

#include "base/path.h"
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
constexpr char kStateFile[] = "update_release.txt";

// Calls f(line) for every line of text as it stands.
template <class F>
void forEachRawLine(std::string_view text, F&& f) {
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
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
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
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  // A query or fragment would swallow the paths the launcher appends.
  return url.find_first_of("?#") == std::string_view::npos;
}

Result<releaseHeader> readReleaseHeader(std::string_view manifest) {
  releaseHeader header;
  std::optional<Error> error;
  forEachRawLine(manifest, [&](std::string_view raw) {
    // An entry's line begins with its hash: of the thousands of lines, only
    // those that may begin with '#' once trimmed are trimmed.
    if (error || raw.empty() || isAsciiAlnum(raw[0])) return;
    const std::string_view line = text::trimSpace(raw);
    if (!line.starts_with('#')) return;
    const size_t tab = line.find('\t');
    const std::string_view key = line.substr(0, tab);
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
    } else if (key == kMirrorKey && isMirrorURL(value)) {
      header.mirrors.emplace_back(withoutTrailingSlashes(value));
    }
  });
  if (error) return fail(std::move(*error));
  return header;
}

Result<platform::p256Check> prepareManifestCheck(const platform::ecPublicKey& key, std::string_view signatureFile) {
  auto signature = sign::readDerSignature(signatureFile);
  if (!signature) return fail(wrap("manifest signature is malformed", std::move(signature.error())));
  auto check = platform::p256Check::make(key, *signature);
  if (!check) return fail(wrap("manifest signature", std::move(check.error())));
  return check;
}

Result<releaseHeader> checkSignedManifest(const platform::ecPublicKey& key, std::string_view manifest,
                                          std::string_view signatureFile, uint64_t lastAccepted) {
  auto check = prepareManifestCheck(key, signatureFile);
  if (!check) return fail(std::move(check.error()));
  return checkSignedManifest(*check, manifest, lastAccepted);
}

Result<releaseHeader> checkSignedManifest(platform::p256Check& check, std::string_view manifest,
                                          uint64_t lastAccepted) {
  if (auto verified = check.verify(manifest); !verified)
    return fail(wrap("manifest signature", std::move(verified.error())));
  auto header = readReleaseHeader(manifest);
  if (!header) return fail(std::move(header.error()));
  if (!header->release) return fail("signed manifest names no release");
  if (*header->release < lastAccepted)
    return fail("signed manifest is release " + std::to_string(*header->release) + ", older than release " +
                std::to_string(lastAccepted) + " already accepted");
  return header;
}

releaseState loadReleaseState(const std::string& installDir) {
  releaseState state;
  auto text = platform::readWholeFile(path::join(path::join(installDir, "data"), kStateFile), 1 << 20);
  if (!text) return state;
  forEachLine(*text, [&](std::string_view line) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    const std::string_view key = line.substr(0, tab), value = line.substr(tab + 1);
    if (key == "release") {
      if (auto n = parseRelease(value)) state.release = *n;
    } else if (key == "mirror" && isMirrorURL(value)) {
      state.mirrors.emplace_back(value);
    }
  });
  return state;
}

Status saveReleaseState(const std::string& installDir, const releaseState& state) {
  std::string text = "release\t" + std::to_string(state.release) + "\n";
  for (const std::string& m : state.mirrors) text += "mirror\t" + m + "\n";
  const std::string dataDir = path::join(installDir, "data");
  if (auto made = platform::makeDirectories(dataDir); !made) return made;
  return replaceFileIfChanged(path::join(dataDir, kStateFile), text);
}

}  // namespace qvn
