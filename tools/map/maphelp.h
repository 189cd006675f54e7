// What lotvel-map tells of its commands: the help on standard output and
// the usage line a wrongly called command fails with.
#pragma once

#include <string>

namespace mapcli {

// "usage: lotvel-map COMMAND ARGUMENTS" of a known command.
std::string Usage(const std::string& command);

// Every command with its arguments and what it does; the help of one
// command, options included. False when there is no such command.
void PrintHelp();
bool PrintCommandHelp(const std::string& command);

}  // namespace mapcli
