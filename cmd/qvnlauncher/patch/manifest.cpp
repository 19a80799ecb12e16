#include "patch/manifest.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "platform/files.h"
#include "patch/manifestpath.h"
#include "platform/replacefile.h"

namespace qvn {

namespace {

constexpr size_t kMaxLineBytes = 65535;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// An XXH64 as hex16 writes it.
bool isIndexHash(std::string_view field) {
  return field.size() == 16 &&
         std::all_of(field.begin(), field.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool manifestScanner::feed(std::string_view bytes) {
  if (stopped_) return false;
  bytesFed_ += bytes.size();
  if (bytesFed_ > caps_.bytes) {
    cut(true);
    return false;
  }
  while (!stopped_ && !bytes.empty()) {
    const size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    if (partial_.size() + piece.size() > kMaxLineBytes) {
      cut(false);
      break;
    }
    if (lf == std::string_view::npos) {
      partial_.append(piece);
      break;
    }
    bytes.remove_prefix(lf + 1);
    if (partial_.empty()) {
      parseLine(piece);
    } else {
      partial_.append(piece);
      parseLine(partial_);
      partial_.clear();
    }
  }
  return !stopped_;
}

std::vector<manifestEntry> manifestScanner::finish(bool reachedEnd) {
  if (reachedEnd && !stopped_ && !partial_.empty()) parseLine(partial_);
  partial_.clear();
  stopped_ = true;
  if (tooLarge_) entries_.clear();
  return std::exchange(entries_, {});
}

void manifestScanner::cut(bool tooLarge) {
  stopped_ = cutShort_ = true;
  tooLarge_ = tooLarge_ || tooLarge;
}

void manifestScanner::parseLine(std::string_view line) {
  // The trim also drops the carriage return of a Windows line end (which
  // still counts towards the length limit).
  line = text::trimSpace(line);
  if (firstLine_) {
    firstLine_ = false;
    if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  }
  if (line.empty()) return;

  // Tabs only: spaces may be part of a path. Fields after the fourth are
  // ignored, and so is a fourth field that is not an index's hash: a line
  // that names no index is fetched whole, as launchers that read only three
  // fields fetch every line.
  const size_t tab1 = line.find('\t');
  if (tab1 == std::string_view::npos) return;
  const size_t tab2 = line.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos) return;
  const size_t tab3 = line.find('\t', tab2 + 1);
  const std::string_view hash = line.substr(0, tab1);
  const std::string_view path = line.substr(tab1 + 1, tab2 - tab1 - 1);
  const std::string_view size = line.substr(tab2 + 1, tab3 == std::string_view::npos ? tab3 : tab3 - tab2 - 1);
  std::string_view blocks;
  if (tab3 != std::string_view::npos) {
    blocks = line.substr(tab3 + 1);
    blocks = blocks.substr(0, blocks.find('\t'));
    if (!isIndexHash(blocks)) blocks = {};
  }

  auto normal = normalManifestPath(path);
  if (!normal) return;
  // No file system holds a negative size, nor one beyond the cap.
  const int64_t bytes = text::parseIntLenient(size);
  if (bytes < 0 || bytes > kMaxFileSize) return;
  if (entries_.size() == caps_.entries) {
    cut(true);
    return;
  }
  entries_.push_back(manifestEntry{std::string(hash), std::move(*normal), bytes, std::string(blocks)});
}

std::vector<manifestEntry> parseManifest(std::string_view bytes) {
  manifestScanner scanner;
  // Room that goes unused (a text of blank lines) is only address space: no
  // page of it is touched.
  scanner.expectLines(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  scanner.feed(bytes);
  return scanner.finish();
}

std::vector<manifestEntry> parseManifestScanner(const byteSource& read) {
  manifestScanner scanner;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    auto got = read(buf.data(), buf.size());
    if (!got) return scanner.finish(false);
    if (*got == 0 || !scanner.feed(std::string_view(buf.data(), *got))) break;
  }
  return scanner.finish();
}

std::string manifestText(const std::vector<manifestEntry>& entries) {
  size_t length = 0;
  for (const manifestEntry& e : entries) length += e.hash.size() + e.path.size() + e.blocks.size() + 24;  // tabs, size, line feed
  std::string text;
  text.reserve(length);
  for (const manifestEntry& e : entries) {
    text.append(e.hash).append(1, '\t').append(e.path).append(1, '\t').append(std::to_string(e.size));
    if (!e.blocks.empty()) text.append(1, '\t').append(e.blocks);
    text.append(1, '\n');
  }
  return text;
}

namespace {

// Whether the file at path holds exactly content. Read a piece at a time: a
// manifest of 100,000 entries is megabytes, and content is in memory already.
bool holdsExactly(const std::string& path, std::string_view content) {
  const auto status = platform::fileStatus(path);
  if (!status || status->size != content.size()) return false;
  auto file = platform::openFile(path, platform::OpenMode::read);
  if (!file) return false;
  std::vector<char> piece(64 * 1024);
  size_t at = 0;
  for (;;) {
    const auto n = file->read(piece.data(), piece.size());
    if (!n) return false;
    if (*n == 0) return at == content.size();
    if (*n > content.size() - at || content.substr(at, *n) != std::string_view(piece.data(), *n)) return false;
    at += *n;
  }
}

}  // namespace

Status replaceFileIfChanged(const std::string& path, std::string_view content) {
  // Reading back costs far less than the write and its flush to the disk,
  // and at most starts the same manifest and release again and again.
  if (holdsExactly(path, content)) return {};
  return platform::replaceFile(path, content);
}

void saveManifest(const installFolder& install, const std::vector<manifestEntry>& entries) {
  (void)platform::makeDirectories(install.dataFolder());
  (void)replaceFileIfChanged(install.manifestCopy(), manifestText(entries));
}

std::vector<manifestEntry> loadCachedManifest(const installFolder& install) {
  auto file = platform::openFile(install.manifestCopy(), platform::OpenMode::read);
  if (!file) return {};
  return parseManifestScanner([&](char* buf, size_t size) { return file->read(buf, size); });
}

}  // namespace qvn
