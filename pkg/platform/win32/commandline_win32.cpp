// The command line as UTF-8 arguments. On its own so that a program that never
// asks for its arguments does not load shell32 (and the COM libraries it
// pulls in) at every start.
#include <windows.h>

#include <shellapi.h>

#include "platform/process.h"
#include "platform/win32/wide.h"

namespace qvn::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win32::narrow(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace qvn::platform
