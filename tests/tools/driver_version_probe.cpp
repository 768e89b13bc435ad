// Runs the program as if DOS reported the version given as MAJOR MINOR, so that the
// checks for old versions can be seen from outside.
#include <cstdlib>

#include "driver/driver.h"

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  const kovalin::dos::Version version{static_cast<std::uint8_t>(std::atoi(argv[1])),
                                      static_cast<std::uint8_t>(std::atoi(argv[2]))};
  return kovalin::RunProgram(version, kovalin::MoveMethod::Copy);
}
