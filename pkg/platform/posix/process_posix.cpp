#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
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
