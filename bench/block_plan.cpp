// The block index and the matcher on their own, for scripts/bench.sh delta:
//   block_plan index FILE INDEX      writes FILE's block index to INDEX
//   block_plan plan INDEX OLD [THREADS]
//                                    plans the file INDEX describes from OLD
//                                    (with THREADS scanning threads, 1 if not
//                                    given)
// and prints what it measured as "key value" lines.
#include <chrono>
#include <cstdio>
#include <string>

#include "patch/blockindex.h"
#include "patch/blockmatch.h"
#include "platform/files.h"
#include "platform/replacefile.h"
#include "platform/wholefile.h"

namespace {

int failed(const std::string& what) {
  std::fprintf(stderr, "block_plan: %s\n", what.c_str());
  return 1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[1]) == "plan"))
    return failed("usage: block_plan index FILE INDEX | plan INDEX OLD [THREADS]");
  const std::string mode = argv[1];
  const auto start = std::chrono::steady_clock::now();
  if (mode == "index") {
    auto index = qvn::indexFile(argv[2]);
    if (!index) return failed(index.error().text());
    const std::string encoded = qvn::encodeBlockIndex(*index);
    if (auto written = qvn::platform::replaceFile(argv[3], encoded); !written) return failed(written.error().text());
    std::printf("file_bytes %lld\nblock_size %u\nindex_bytes %zu\nseconds %.3f\n",
                static_cast<long long>(index->fileSize), index->blockSize, encoded.size(), secondsSince(start));
    return 0;
  }
  if (mode == "plan") {
    auto bytes = qvn::platform::readWholeFile(argv[2]);
    if (!bytes) return failed(bytes.error().text());
    auto index = qvn::decodeBlockIndex(*bytes);
    if (!index) return failed(index.error().text());
    auto status = qvn::platform::fileStatus(argv[3]);
    if (!status) return failed(status.error().text());
    const auto scanStart = std::chrono::steady_clock::now();
    qvn::planOptions options;
    if (argc == 5) options.threads = static_cast<unsigned>(std::stoul(argv[4]));
    auto plan = qvn::planDeltaFromFile(*index, argv[3], options);
    if (!plan) return failed(plan.error().text());
    const double seconds = secondsSince(scanStart);
    std::printf("old_bytes %llu\nlocal_bytes %lld\nfetched_bytes %lld\nranges %zu\nseconds %.3f\nmb_per_s %.1f\n",
                static_cast<unsigned long long>(status->size), static_cast<long long>(plan->localBytes),
                static_cast<long long>(plan->fetchedBytes), plan->fetch.size(), seconds,
                static_cast<double>(status->size) / 1e6 / seconds);
    return 0;
  }
  return failed("unknown mode " + mode);
}
