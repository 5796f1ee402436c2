// zuzev-cli: Zuzev's form and sequences on a terminal.
#include "cli/console_programs.h"
#include "cli/system_console.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return cli::ConsoleMain(cli::ZuzevConsole(), argc, argv); }
#else
int main(int argc, char** argv) { return cli::ConsoleMain(cli::ZuzevConsole(), argc, argv); }
#endif
