#include <windows.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/win32/module.h"
#include "platform/win32/wide.h"

namespace qvn::platform {

namespace {

// One argument as the C runtime's command-line parser reads it back: quoted
// when it holds white space or a quote (or is empty), with the backslashes
// before a quote, and before the closing quote, doubled.
void appendArgument(std::wstring& commandLine, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    commandLine.append(arg);
    return;
  }
  commandLine.push_back(L'"');
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    commandLine.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    commandLine.push_back(c);
  }
  commandLine.append(2 * backslashes, L'\\');
  commandLine.push_back(L'"');
}

// The program's path as the first word of its command line, quoted so that a
// path with a space in it reads back as one argument. A Windows path holds no
// quote.
std::wstring quotedProgram(std::wstring_view path) { return L"\"" + std::wstring(path) + L"\""; }

}  // namespace

Status startProcess(const std::string& path, const std::vector<std::string>& args) {
  const std::wstring application = win32::widen(path);
  std::wstring commandLine = quotedProgram(application);
  for (const std::string& a : args) {
    commandLine.push_back(L' ');
    appendArgument(commandLine, win32::widen(a));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return fail(lastSystemError());
  }
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  return {};
}

Status startProcessIn(const std::string& path, const std::string& workingDir) {
  const std::wstring application = win32::widen(path);
  const std::wstring folder = win32::widen(workingDir);
  // Without a command line the program's would be its bare path, which the C
  // runtime splits at every space of an install folder such as "Program Files".
  std::wstring commandLine = quotedProgram(application);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &info)) {
    return fail(lastSystemError());
  }
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  return {};
}

void restrictLibrarySearch() {
  // Windows 7 has the call only with its update KB2533623: look it up.
  using setDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (auto set = win32::procAddress<setDirectoriesFn>(kernel, "SetDefaultDllDirectories");
      set != nullptr && set(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return;
  }
  // Without it, at least the current folder leaves the search.
  SetDllDirectoryW(L"");
}

// The process heap has its own policy; large pages need a privilege players
// do not hold.
void preferLargeHeapPages() {}

uint32_t currentProcessId() { return GetCurrentProcessId(); }

bool standardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int standardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool processRunning(uint32_t id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  // No process has that id (any more); other refusals come from one that runs.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that has ended lives on as an object while someone holds it.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace qvn::platform
