// The two console programs: each program's settings and sequences, as the one console
// routine takes them.
#pragma once

#include "cli/console_program.h"

namespace cli {

const ConsoleProgram& ZuzevConsole();
const ConsoleProgram& OrvexUpdateConsole();

}  // namespace cli
