// qvnpack: the game's data packs, for the people who build the game's data.
#include <iostream>

#include "commands.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  const auto args = qvn::platform::commandLineArguments(argc, argv);
  return qvn::packtool::qvnpackMain(args, std::cout, std::cerr);
}
