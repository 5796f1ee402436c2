// orvexupdate-cli: OrvexUpdate's form and sequence on a terminal.
#include "cli/console_programs.h"
#include "cli/system_console.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return cli::ConsoleMain(cli::OrvexUpdateConsole(), argc, argv);
}
#else
int main(int argc, char** argv) { return cli::ConsoleMain(cli::OrvexUpdateConsole(), argc, argv); }
#endif
