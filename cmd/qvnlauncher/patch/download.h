// The download of one file, as the game files and the launcher update share
// it: the download URL, the byte-counting writer, the temporary file that
// only takes the real name once its hash matched, and the request that fills
// it (whole, or the rest of an earlier attempt as a range).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"
#include "platform/http.h"

namespace qvn {

// Which side a download failed on; the player is told which (a content that
// does not match the manifest counts as a failed download).
enum class downloadFailure { transfer, mismatch, save };
struct downloadError {
  downloadFailure kind;
  Error error;
};
using downloadResult = std::expected<void, downloadError>;

// A manifest path as a URL path. A byte stays as it is when it is an RFC 3986
// unreserved character (A-Z a-z 0-9 - . _ ~), a sub-delimiter (! $ & ' ( ) *
// + , ; =) or "/", which keeps separating the segments; every other byte
// (space, "#", "%", "?", ":", "@", "\", control bytes and each byte of a
// non-ASCII character) becomes "%" and two upper-case hexadecimal digits.
std::string escapeURLPath(std::string_view path);

// updateURL + "/downloads/client/" + the escaped manifest path.
std::string downloadURL(std::string_view updateURL, std::string_view manifestPath);

// Writes through to w and reports each successful write's byte count.
struct progressWriter {
  platform::File& w;
  std::function<void(int64_t)> onBytes;  // may be empty

  Status Write(std::string_view bytes);
};

// A download's temporary file. Deleted on every way out unless putInPlace
// succeeded or keep() was called, so no failed download leaves one behind
// but one the network cut off.
class tempDownload {
 public:
  explicit tempDownload(std::string path) : path_(std::move(path)) {}
  ~tempDownload();
  tempDownload(const tempDownload&) = delete;
  tempDownload& operator=(const tempDownload&) = delete;

  // Creates or truncates the file.
  [[nodiscard]] Status create();
  // Opens the file to go on where an earlier attempt was cut off: the bytes
  // it holds, when there are some and fewer than size; otherwise the file is
  // created or truncated and the result is 0.
  [[nodiscard]] Result<int64_t> openToResume(int64_t size);
  platform::File& file() { return file_; }
  // Leaves the file for the next attempt to resume.
  void keep() { kept_ = true; }
  // Fails unless the file's content hashes to expectedHash.
  [[nodiscard]] Status verify(std::string_view expectedHash);
  // Flushes the verified file to the disk, closes it and renames it to dest,
  // replacing what was there.
  [[nodiscard]] Status putInPlace(const std::string& dest);

 private:
  std::string path_;
  platform::File file_;
  bool created_ = false;
  bool placed_ = false;
  bool kept_ = false;
};

// A GET whose body went to a temporary file through a progressWriter.
struct fetchedBody {
  Result<platform::httpResponse> response;
  // The file's own failure, which also ended the request.
  std::optional<Error> writeError;
  // The body passed the size announced for the file, which ended the request.
  bool tooLong = false;
};
// Fetches url into temp, which already holds the file's first `have` bytes:
// when have > 0 only the rest is asked for (a range request); a server that
// answers with the whole file (200) has the file start again. A body that
// would take the file past size ends the request before the byte past it is
// written.
[[nodiscard]] fetchedBody fetchInto(platform::httpClient& client, const std::string& url, tempDownload& temp,
                                    int64_t have, int64_t size, const std::function<void(int64_t)>& onBytes,
                                    const platform::httpCancel* cancel);

}  // namespace qvn
