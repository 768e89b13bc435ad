// kvcommand: the bundled command interpreter, run as "kvcommand /C command-line".
#include <iostream>
#include <string>
#include <vector>

#include "command/interpreter.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return kovalin::command::RunInterpreter(arguments, std::cout, std::cerr, std::cin);
}
