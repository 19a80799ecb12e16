#include "testsupport.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"
#else
#include <spawn.h>
#include <sys/resource.h>
#include <csignal>
#include <sys/wait.h>
extern char** environ;
#endif

#include "base/path.h"
#include "platform/files.h"

namespace qvn::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto name = "qvn-test-" + std::to_string(rd()) + "-" + std::to_string(counter++);
    path_ = fs::temp_directory_path() / name;
    if (fs::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::str() const {
  const auto u8 = path_.u8string();
  return std::string(u8.begin(), u8.end());
}

std::string TempDir::file(const std::string& name) const { return path::join(str(), name); }

void writeFile(const std::string& path, const std::string& content) {
  auto file = platform::openFile(path, platform::OpenMode::createTruncate);
  if (!file || !file->write(content)) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  auto file = platform::openFile(path, platform::OpenMode::read);
  if (!file) throw std::runtime_error("cannot read " + path + ": " + file.error().text());
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = file->read(buf, sizeof buf);
    if (!n) throw std::runtime_error("cannot read " + path);
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

std::string besideTestExecutable(const std::string& name) {
  auto exe = platform::executablePath();
  if (!exe) throw std::runtime_error("no executable path");
  return path::join(path::directoryOf(*exe), name);
}

#ifdef _WIN32
int runProgram(const std::string& program, const std::vector<std::string>& args) {
  std::wstring cmd = L"\"" + win32::widen(program) + L"\"";
  for (const auto& a : args) cmd += L" \"" + win32::widen(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(win32::widen(program).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return -1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
#else
int runProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

#ifndef _WIN32
fileSizeLimit::fileSizeLimit(uint64_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("getrlimit");
  previousSoft_ = limit.rlim_cur;
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit");
}

fileSizeLimit::~fileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previousSoft_;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler_);
}
#endif

}  // namespace qvn::test
