// The update server's manifest: its text format, the parser (whole or
// streamed) and the local copy kept in data/manifest.txt.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "patch/installfolder.h"
#include "patch/limits.h"
#include "patch/manifestentry.h"

namespace qvn {

// The parser over text that arrives in pieces of any size (a response body):
// feed() every piece, then finish() for the entries.
// The caps of one manifest text (patch/limits.h); tests pass smaller ones.
struct manifestCaps {
  size_t entries = kMaxManifestEntries;
  size_t bytes = kMaxManifestBytes;
};

class manifestScanner {
 public:
  explicit manifestScanner(manifestCaps caps = {}) : caps_(caps) {}

  // False once a line longer than the limit, or a text beyond the caps, has
  // ended the parse; later pieces are ignored.
  bool feed(std::string_view bytes);
  // Whether the text went past the caps: then it is no manifest at all, and
  // finish() gives no entry.
  [[nodiscard]] bool tooLarge() const { return tooLarge_; }
  // Whether the parse ended before the end of the text (at an over-long line
  // or the caps).
  [[nodiscard]] bool cutShort() const { return cutShort_; }
  // Room for this many entries at once, when the whole text is at hand: a
  // vector of thousands grown as it fills would move them all several times.
  void expectLines(size_t lines) { entries_.reserve(std::min(lines, caps_.entries)); }
  // Hands over the entries. At the end of the text the last line needs no
  // line feed; after a read error (reachedEnd false) a line without one is
  // incomplete and is dropped.
  [[nodiscard]] std::vector<manifestEntry> finish(bool reachedEnd = true);

 private:
  void parseLine(std::string_view line);
  void cut(bool tooLarge);

  manifestCaps caps_;
  std::string partial_;  // the start of a line whose line feed has not arrived
  size_t bytesFed_ = 0;
  bool firstLine_ = true;
  bool stopped_ = false;
  bool cutShort_ = false;
  bool tooLarge_ = false;
  std::vector<manifestEntry> entries_;
};

// Fills buf with up to size bytes; 0 at the end of the stream.
using byteSource = std::function<Result<size_t>(char* buf, size_t size)>;

std::vector<manifestEntry> parseManifest(std::string_view bytes);

// Reads until the end of the stream, a read error or an over-long line, and
// returns what was parsed so far.
std::vector<manifestEntry> parseManifestScanner(const byteSource& read);

// The normal form: one "hash\tpath\tsize\n" line per entry, in list order,
// with nothing else; "hash\tpath\tsize\tblocks\n" for an entry that
// announces a block index.
std::string manifestText(const std::vector<manifestEntry>& entries);

// Writes data/manifest.txt in its normal form. Failures are ignored: the copy
// is only a fallback for a later start without the update server.
void saveManifest(const installFolder& install, const std::vector<manifestEntry>& entries);

// Writes path through platform::replaceFile unless it already holds exactly
// content, so that an unchanged start writes and flushes nothing.
Status replaceFileIfChanged(const std::string& path, std::string_view content);

// The entries of data/manifest.txt; empty when the file is missing,
// unreadable or holds no valid line.
std::vector<manifestEntry> loadCachedManifest(const installFolder& install);

}  // namespace qvn
