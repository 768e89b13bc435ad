// kvcommand's command execution: DIR, MD and DELTREE on the current directory.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kovalin::command {

// Runs one command line (the text after "/C") and returns the exit status: 0 when the
// command did what it was asked, 1 otherwise. Messages go to err; questions read in.
int RunCommandLine(std::string_view text, std::ostream& out, std::ostream& err, std::istream& in);

// The whole program: arguments after the program name ("/C" and the command line).
int RunInterpreter(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   std::istream& in);

}  // namespace kovalin::command
