// Shows the stand-alone error window for the end-to-end tests:
//   standalone_error_probe MESSAGE CODE [MESSAGE CODE ...]
// Each window is shown after the previous one has been closed.
#include <string>

#include "ui/errordialog.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  const auto args = qvn::platform::commandLineArguments(argc, argv);
  for (size_t i = 1; i + 1 < args.size(); i += 2) qvn::showStandaloneError(args[i], args[i + 1]);
  return 0;
}
