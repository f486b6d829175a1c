// Entry point of vxsetup.
#include <iostream>
#include <string>
#include <vector>

#include "vxsetup.h"

// Passes the words after the program name to RunVxsetup with the standard streams; its result is
// the exit status.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return verdax::vxsetup::RunVxsetup(args, std::cout, std::cerr);
}
