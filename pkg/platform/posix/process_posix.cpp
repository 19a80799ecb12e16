#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/files.h"
#include "platform/process.h"

extern char** environ;

namespace qvn::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

Status startProcess(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0) {
    return fail(systemError(rc));
  }
  return {};
}

Status startProcessIn(const std::string& path, const std::string& workingDir) {
  posix_spawn_file_actions_t actions;
  if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) return fail(systemError(rc));
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
  if (rc == 0) rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(systemError(rc));
  return {};
}

// Shared libraries are found through the loader's own paths, never the
// program's folder.
void restrictLibrarySearch() {}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void preferLargeHeapPages() {
  constexpr size_t kHugePage = size_t{2} << 20;
  constexpr size_t kProbeBytes = size_t{24} << 20;
  // One heap for every task (per-task heaps grow a page at a time), grown
  // 64 MiB at a time and never handed back before the run ends. Blocks up to
  // 32 MiB, a large manifest's text and entries, come from it too.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  // A block from the top of the heap makes it grow now; volatile, so that the
  // pair is not optimised away. Past its end the heap writes a header, which
  // takes a small page there: far out, where only a run of tens of megabytes
  // comes.
  void* volatile probe = malloc(kProbeBytes);
  if (probe == nullptr) return;
  const auto start = reinterpret_cast<uintptr_t>(probe);
  free(probe);
  const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned >= end || madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE) != 0) return;
  // The heap's first bytes up to the first huge page would be filled first,
  // a small page at a time: one block that is never touched takes them.
  constexpr size_t kChunkOverhead = 64;
  if (aligned - start > kChunkOverhead) {
    [[maybe_unused]] void* volatile skipped = malloc(aligned - start - kChunkOverhead);
  }
}
#else
void preferLargeHeapPages() {}
#endif

uint32_t currentProcessId() { return static_cast<uint32_t>(::getpid()); }

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int standardErrorColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool processRunning(uint32_t id) {
  // 0 and negative ids name process groups to kill().
  if (id == 0 || id > static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) return false;
  return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace qvn::platform
