// The console of the machine the program runs on, and the entry of both console programs.
#pragma once

#include <memory>

#include "cli/console.h"
#include "cli/console_program.h"

namespace cli {

// The real console: the platform's HID backend, its code page and timer, the running
// program's folder, the interrupt handlers, the standard streams. Made once in main.
std::unique_ptr<Console> MakeSystemConsole();

#ifdef _WIN32
int ConsoleMain(const ConsoleProgram& program, int argc, wchar_t** argv);
#else
int ConsoleMain(const ConsoleProgram& program, int argc, char** argv);
#endif

}  // namespace cli
