// The command line as UTF-8 arguments. On its own so that a program that never
// asks for its arguments does not load shell32 (and the COM libraries it
// pulls in) at every start.
#include <windows.h>

#include "platform/process.h"
#include "platform/win32/module.h"
#include "platform/win32/wide.h"

namespace qvn::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // shell32 is loaded here, by name, rather than imported: an import would
  // load it before main could restrict the search, and Wine's shell32 takes
  // shcore.dll from the program's folder then, where the patch run writes.
  using splitFn = wchar_t**(WINAPI*)(const wchar_t*, int*);
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  auto split = shell != nullptr ? win32::procAddress<splitFn>(shell, "CommandLineToArgvW") : nullptr;
  int count = 0;
  wchar_t** wide = split != nullptr ? split(GetCommandLineW(), &count) : nullptr;
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win32::narrow(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace qvn::platform
