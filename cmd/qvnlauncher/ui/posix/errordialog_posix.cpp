#include <cstdio>
#include <string>

#include "ui/errordialog.h"

namespace qvn {

// Native builds have no window: the message goes to standard error.
void showStandaloneError(std::string_view message, std::string_view code) {
  const std::string text = std::string(code) + " " + std::string(message) + "\n";
  std::fputs(text.c_str(), stderr);
}

}  // namespace qvn
