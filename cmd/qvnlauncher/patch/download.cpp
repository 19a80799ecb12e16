#include "patch/download.h"

#include "patch/filehash.h"

namespace qvn {

namespace {

// How much of a download is written before it is sent on to the disk.
constexpr int64_t kWriteBackStep = int64_t{1} << 20;

bool keptInURLPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=/").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string escapeURLPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptInURLPath(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string downloadURL(std::string_view updateURL, std::string_view manifestPath) {
  return std::string(updateURL) + "/downloads/client/" + escapeURLPath(manifestPath);
}

Status progressWriter::Write(std::string_view bytes) {
  auto written = w.write(bytes);
  if (written && !bytes.empty() && onBytes) onBytes(static_cast<int64_t>(bytes.size()));
  return written;
}

fetchedBody fetchInto(platform::httpClient& client, const std::string& url, tempDownload& temp, int64_t have,
                      int64_t size, const std::function<void(int64_t)>& onBytes, const platform::httpCancel* cancel) {
  fetchedBody got{platform::httpResponse{}, std::nullopt, false};
  int64_t room = size - have;
  // The bytes not yet sent on their way to the disk, from offset unsent: the
  // flush before the file's rename then waits for little more than its tail.
  int64_t unsent = have, written = have;
  const platform::httpStatusSink onStatus = [&](int status) -> Status {
    if (status == 206) return {};
    // Not the rest of the file: what it sends replaces the kept start.
    room = size;
    unsent = written = 0;
    auto restarted = temp.create();
    if (!restarted) got.writeError = restarted.error();
    return restarted;
  };
  const platform::httpBodySink sink = [&](std::string_view chunk) -> Status {
    // An endless or oversized body must not fill the disk.
    if (static_cast<uint64_t>(chunk.size()) > static_cast<uint64_t>(room)) {
      got.tooLong = true;
      return fail("body longer than the " + std::to_string(size) + " bytes announced");
    }
    room -= static_cast<int64_t>(chunk.size());
    auto wrote = progressWriter{temp.file(), onBytes}.Write(chunk);
    if (!wrote) {
      got.writeError = wrote.error();
      return wrote;
    }
    written += static_cast<int64_t>(chunk.size());
    if (written - unsent >= kWriteBackStep) {
      temp.file().startWriteBack(static_cast<uint64_t>(unsent), static_cast<uint64_t>(written - unsent));
      unsent = written;
    }
    return wrote;
  };
  got.response = have > 0 ? client.getFrom(url, have, onStatus, sink, cancel) : client.get(url, sink, cancel);
  return got;
}

tempDownload::~tempDownload() {
  file_.close();
  if (!created_ || placed_) return;
  if (kept_) {
    const auto status = platform::fileStatus(path_);
    if (status && status->size > 0) return;  // nothing to resume from an empty one
  }
  (void)platform::removeFile(path_);
}

Result<int64_t> tempDownload::openToResume(int64_t size) {
  const auto status = platform::fileStatus(path_);
  const auto have = status ? static_cast<int64_t>(status->size) : 0;
  if (have <= 0 || have >= size) {
    if (auto created = create(); !created) return fail(std::move(created.error()));
    return 0;
  }
  auto file = platform::openFile(path_, platform::OpenMode::append, 0644);
  if (!file) return fail(std::move(file.error()));
  file_ = std::move(*file);
  created_ = true;
  return have;
}

Status tempDownload::create() {
  file_.close();
  auto file = platform::openFile(path_, platform::OpenMode::createTruncate, 0644);
  if (!file) return fail(std::move(file.error()));
  file_ = std::move(*file);
  created_ = true;
  return {};
}

Status tempDownload::verify(std::string_view expectedHash) {
  const std::string got = hashFile(path_);
  if (!hashMatches(got, expectedHash)) {
    return fail("content hashes to \"" + got + "\", the manifest says \"" + std::string(expectedHash) + "\"");
  }
  return {};
}

Status tempDownload::putInPlace(const std::string& dest) {
  // The data reaches the disk before the name does: a power loss after the
  // rename must not leave an empty file under a name the cache vouches for.
  if (auto flushed = file_.flush(); !flushed) return fail(wrap("flush", flushed.error()));
  file_.close();  // Windows renames no open file
  // The rename replaces the old file in one step: when it fails, the old file
  // is still there.
  if (auto renamed = platform::renameFile(path_, dest); !renamed) return fail(wrap("rename", renamed.error()));
  placed_ = true;
  return {};
}

}  // namespace qvn
