// qvnctl: the launcher's work without its window, for operators, support and scripts.
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "commands.h"
#include "modernqvn/protocol/decoder.h"
#include "platform/process.h"

namespace {

// Output that is a file format: no carriage return before each line feed.
void binaryStandardOutput() {
#ifdef _WIN32
  std::cout.flush();
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // WinHTTP is loaded at the first download: from the system folder, never
  // from a folder a patch run writes into.
  qvn::platform::restrictLibrarySearch();
  // A check of an install builds tables of every file before it is done.
  qvn::platform::preferLargeHeapPages();
  qvn::ctl::armQvnctlFailureGuard();
  qvn::protocol::InstallCommandTable();
  const auto args = qvn::platform::commandLineArguments(argc, argv);
  if (args.size() > 1 && args[1] == "manifest") binaryStandardOutput();
  return qvn::ctl::runQvnctl(args, std::cin, std::cout, std::cerr);
}
