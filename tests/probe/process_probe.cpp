// Started by the process tests: writes its arguments and its working folder
// to the file named by QVN_PROBE_OUT (which it can only know through the
// inherited environment), one per line, working folder first.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"

int main(int argc, char** argv) {
  const char* out = std::getenv("QVN_PROBE_OUT");
  if (out == nullptr) return 1;
  const std::filesystem::path target = std::filesystem::u8path(out);
  const std::filesystem::path partial = target.string() + ".part";
  {
    std::ofstream f(partial, std::ios::binary);
    const std::u8string cwd = std::filesystem::current_path().u8string();
    f << std::string(cwd.begin(), cwd.end()) << '\n';
    for (const std::string& arg : qvn::platform::commandLineArguments(argc, argv)) f << arg << '\n';
  }
  // Whole or not at all for the test that waits for it.
  std::filesystem::rename(partial, target);
  return 0;
}
