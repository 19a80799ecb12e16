// The release channel: the header lines a publisher puts before a manifest's
// entries ("#release\tN", "#mirror\tURL"), the check of the publisher's
// signature, and the highest release this install has accepted.
//
// The manifest parser passes header lines over (they hold fewer than two
// tabs), so a manifest with a header reads the same to every launcher.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "patch/installfolder.h"
#include "platform/ecdsa.h"

namespace qvn {

struct releaseHeader {
  std::optional<uint64_t> release;
  std::vector<std::string> mirrors;  // base URLs, without trailing slashes

  bool operator==(const releaseHeader&) const = default;
};

// The header of a manifest's text: every line that begins with '#', read as
// the manifest parser reads lines. A release line whose number is not a
// decimal number of 64 bits, or a second release line, makes the header
// unusable; a mirror line whose URL is not an absolute http or https URL is
// passed over. More than kMaxMirrors mirror lines make it unusable too: the
// install keeps the list of the release it accepts.
[[nodiscard]] Result<releaseHeader> readReleaseHeader(std::string_view manifest);

// The most mirrors a release may name, and the longest mirror URL: together
// they keep the release state a few dozen kilobytes.
inline constexpr size_t kMaxMirrors = 32;
inline constexpr size_t kMaxMirrorURLBytes = 2048;

// Whether url is an absolute http or https URL with a host, no longer than
// kMaxMirrorURLBytes and with nothing a request line could not carry (no
// blanks or control characters).
bool isMirrorURL(std::string_view url);

// The publisher's keys a signed channel trusts: a primary and an offline
// backup, so that a lost or stolen key can be replaced without stranding the
// installs that trust it.
using publisherKeys = std::vector<platform::ecPublicKey>;
inline constexpr size_t kMaxPublisherKeys = 2;

// The largest signature file the launcher reads: a DER signature of P-256
// is at most 72 bytes.
inline constexpr size_t kMaxSignatureFileBytes = 1024;

// Why a signed manifest was refused.
enum class refusal {
  signatureMissing,
  signatureMalformed,
  signatureBad,        // it does not verify: tampered, or signed by another key
  signatureUnchecked,  // the check itself failed, which is no signature that verified either
  malformed,
  noRelease,
  older,
};
// The reason as the player reads it: "the file list's signature does not verify".
std::string_view refusalText(refusal why);

struct manifestRefusal {
  refusal why;
  Error error;  // the details, for the error message and the operator
};
template <class T>
using checked = std::expected<T, manifestRefusal>;

// A manifest as served and the signature file beside it, checked against
// the publisher's keys: the manifest's header when the signature verifies by
// any of them and
// the manifest names a release not older than lastAccepted (the same release
// again is accepted). The error says which check failed.
[[nodiscard]] checked<releaseHeader> checkSignedManifest(const publisherKeys& keys, std::string_view manifest,
                                                         std::string_view signatureFile, uint64_t lastAccepted);

// The same in two steps, the first taken as soon as the signature file is in
// while the manifest may still be on its way: the signature read and the
// check made ready, then the manifest checked with it.
struct manifestCheck {
  std::vector<platform::p256Check> byKey;  // one per key, in the keys' order
};
[[nodiscard]] checked<manifestCheck> prepareManifestCheck(const publisherKeys& keys, std::string_view signatureFile);
[[nodiscard]] checked<releaseHeader> checkSignedManifest(manifestCheck& check, std::string_view manifest,
                                                         uint64_t lastAccepted);
// Whether the signature verifies by any key, each key's check made by
// verify; when none passes, the primary's answer.
using keyVerifier = std::function<Status(platform::p256Check& check, std::string_view manifest)>;
[[nodiscard]] Status verifyByAnyKey(manifestCheck& check, std::string_view manifest, const keyVerifier& verify);
// The same with the signature's check given as a function of the manifest's
// text, which every other reason the manifest may be refused for follows.
using manifestVerifier = std::function<Status(std::string_view manifest)>;
[[nodiscard]] checked<releaseHeader> checkSignedManifest(const manifestVerifier& verify, std::string_view manifest,
                                                         uint64_t lastAccepted);

// What the install keeps of the last accepted signed manifest, in
// data/update_release.txt: its release number and mirrors.
struct releaseState {
  uint64_t release = 0;  // 0: none accepted yet
  std::vector<std::string> mirrors;
};

// A missing file is a state with nothing accepted. A file that is there but
// cannot be read, is too large or names no release is an error: taking it
// for "nothing accepted" would let any older signed release in again.
[[nodiscard]] Result<releaseState> loadReleaseState(const installFolder& install);
// Written through a temporary file, flushed and renamed.
[[nodiscard]] Status saveReleaseState(const installFolder& install, const releaseState& state);

}  // namespace qvn
