// kovalin's entry point: the arguments handed to the driver's Main.
#include <string_view>
#include <vector>

#include "driver/driver.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kovalin::Main(arguments);
}
