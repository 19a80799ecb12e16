// Reads every entry of a pack through the pack reader, as the launcher reads a
// data file (ReadFile, the whole entry in memory), and prints the entries and
// bytes read, then its peak resident memory (VmHWM, which starts afresh at
// the program's start, unlike a forked parent's rusage). The peer of
// `unzip -p` in scripts/bench.sh pack.
#include <cstdio>
#include <cstring>

#include "assets/pack/reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pack_read PACK\n");
    return 2;
  }
  auto reader = qvn::pack::Open(argv[1]);
  if (!reader) {
    std::fprintf(stderr, "pack_read: %s\n", reader.error().text().c_str());
    return 1;
  }
  unsigned long long entries = 0, bytes = 0;
  for (const auto& entry : reader->Files()) {
    auto content = reader->ReadFile(entry.name);
    if (!content) {
      std::fprintf(stderr, "pack_read: %s: %s\n", entry.name.c_str(), content.error().text().c_str());
      return 1;
    }
    ++entries;
    bytes += content->size();
  }
  (void)reader->Close();
  std::printf("%llu entries, %llu bytes\n", entries, bytes);
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) std::fputs(line, stdout);
    }
    std::fclose(status);
  }
  return 0;
}
