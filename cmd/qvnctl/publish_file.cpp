#include "publish_file.h"

#define XXH_STATIC_LINKING_ONLY  // the hash state on the stack
#include <xxhash.h>

#include <memory>

#include "keymarker.h"
#include "patch/filehash.h"
#include "platform/files.h"

namespace qvn::ctl {

namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;

// The hash (and for a large file the index) and the key scan of one stream.
class fileDigest {
 public:
  // withIndex: a file of kBlockIndexMinFileSize or more is indexed too.
  fileDigest(int64_t size, bool withIndex) {
    // An indexed file's hash comes with its index.
    if (withIndex && size >= kBlockIndexMinFileSize)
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

char* chunkBuffer() {
  thread_local const std::unique_ptr<char[]> buf = std::make_unique<char[]>(kChunkBytes);
  return buf.get();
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

Result<takenFile> readHashed(const std::string& src, int64_t size, bool withIndex) {
  auto in = platform::openFile(src, platform::OpenMode::read);
  if (!in) return fail(wrap(src, std::move(in.error())));
  fileDigest digest(size, withIndex);
  char* const buf = chunkBuffer();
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
  fileDigest digest(size, true);
  char* const buf = chunkBuffer();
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

Result<takenFile> takeFile(const std::string& src, const std::optional<std::string>& servedHash,
                           const std::string& staged, int64_t size) {
  if (servedHash) {
    // The served copy keeps its index too: the hash alone decides.
    auto read = readHashed(src, size, false);
    if (!read) return fail(std::move(read.error()));
    read->kept = read->hash == *servedHash;
    // A file that changed is read again as it is copied (from the cache).
    if (read->kept) return read;
  }
  if (staged.empty()) return readHashed(src, size, true);
  return copyHashed(src, staged, size);
}

}  // namespace qvn::ctl
