#include "publish_file.h"

#define XXH_STATIC_LINKING_ONLY  // the hash state on the stack
#include <xxhash.h>

#include <cstring>
#include <memory>

#include "keymarker.h"
#include "patch/cache.h"
#include "platform/files.h"

namespace qvn::ctl {

namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;

// The hash (and for a large file the index) and the key scan of one stream.
class fileDigest {
 public:
  explicit fileDigest(int64_t size) {
    // An indexed file's hash comes with its index.
    if (size >= kBlockIndexMinFileSize)
      indexer_.emplace(size);
    else
      XXH64_reset(&state_, 0);
  }
  void update(std::string_view bytes) {
    if (indexer_)
      indexer_->update(bytes);
    else
      XXH64_update(&state_, bytes.data(), bytes.size());
    keys_.feed(bytes);
    seen_ += bytes.size();
  }
  Result<takenFile> finish(const std::string& src, int64_t size) {
    if (seen_ != static_cast<uint64_t>(size))
      return fail(src + ": the file changed while it was published (" + std::to_string(seen_) + " bytes, not " +
                  std::to_string(size) + ")");
    takenFile taken;
    taken.holdsPrivateKey = keys_.found();
    if (indexer_) {
      auto index = indexer_->finish();
      if (!index) return fail(wrap(src, std::move(index.error())));
      taken.hash = hex16(index->fileHash);
      taken.index = std::move(*index);
    } else {
      taken.hash = hex16(XXH64_digest(&state_));
    }
    return taken;
  }

 private:
  std::optional<blockIndexer> indexer_;
  XXH64_state_t state_;
  privateKeyMarkerScan keys_;
  uint64_t seen_ = 0;
};

char* chunkBuffer(int which) {
  thread_local const std::unique_ptr<char[]> bufs[2] = {std::make_unique<char[]>(kChunkBytes),
                                                       std::make_unique<char[]>(kChunkBytes)};
  return bufs[which].get();
}

// Fills buf from f at offset as far as the file goes.
Result<size_t> readFull(platform::File& f, uint64_t offset, char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    auto got = f.readAt(offset + done, buf + done, size - done);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

// src's digest when served holds the same bytes, nothing when they differ.
Result<std::optional<takenFile>> compareHashed(const std::string& src, const std::string& served, int64_t size) {
  auto in = platform::openFile(src, platform::OpenMode::read);
  if (!in) return fail(wrap(src, std::move(in.error())));
  auto there = platform::openFile(served, platform::OpenMode::read);
  if (!there) return fail(wrap(served, std::move(there.error())));
  fileDigest digest(size);
  char* const mine = chunkBuffer(0);
  char* const theirs = chunkBuffer(1);
  for (uint64_t at = 0;;) {
    auto got = readFull(*in, at, mine, kChunkBytes);
    if (!got) return fail(wrap(src, std::move(got.error())));
    auto other = readFull(*there, at, theirs, *got);
    if (!other) return fail(wrap(served, std::move(other.error())));
    if (*other != *got || std::memcmp(mine, theirs, *got) != 0) return std::optional<takenFile>();
    if (*got == 0) break;
    digest.update({mine, *got});
    at += *got;
  }
  auto taken = digest.finish(src, size);
  if (!taken) return fail(std::move(taken.error()));
  taken->kept = true;
  return std::optional(std::move(*taken));
}

Result<takenFile> readHashed(const std::string& src, int64_t size) {
  auto in = platform::openFile(src, platform::OpenMode::read);
  if (!in) return fail(wrap(src, std::move(in.error())));
  fileDigest digest(size);
  char* const buf = chunkBuffer(0);
  for (uint64_t at = 0;;) {
    auto got = readFull(*in, at, buf, kChunkBytes);
    if (!got) return fail(wrap(src, std::move(got.error())));
    if (*got == 0) break;
    digest.update({buf, *got});
    at += *got;
  }
  return digest.finish(src, size);
}

// The copy stays inside the kernel where the system can; each piece is read
// back and hashed just after it is copied, while it is still in the cache.
Result<takenFile> copyHashed(const std::string& src, const std::string& staged, int64_t size) {
  auto in = platform::openFile(src, platform::OpenMode::read);
  if (!in) return fail(wrap(src, std::move(in.error())));
  auto out = platform::openFile(staged, platform::OpenMode::createNew, 0644);
  if (!out) return fail(wrap(staged, std::move(out.error())));
  fileDigest digest(size);
  char* const buf = chunkBuffer(0);
  for (uint64_t at = 0;;) {
    auto copied = in->copyTo(*out, at, kChunkBytes);
    if (!copied) return fail(wrap(src + " to " + staged, std::move(copied.error())));
    if (*copied == 0) break;
    auto got = readFull(*out, at, buf, *copied);
    if (!got) return fail(wrap(staged, std::move(got.error())));
    if (*got != *copied) return fail(staged + ": shorter than what was copied into it");
    digest.update({buf, *copied});
    at += *copied;
  }
  return digest.finish(src, size);
}

}  // namespace

Result<takenFile> takeFile(const std::string& src, const std::string& served, const std::string& staged, int64_t size) {
  if (auto there = platform::fileStatus(served); there && !there->isDirectory && there->size == static_cast<uint64_t>(size)) {
    auto same = compareHashed(src, served, size);
    if (!same) return fail(std::move(same.error()));
    if (*same) return std::move(**same);
  }
  if (staged.empty()) return readHashed(src, size);
  return copyHashed(src, staged, size);
}

}  // namespace qvn::ctl
