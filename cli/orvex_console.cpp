/*
 * Fills in the ConsoleProgram for OrvexUpdate's form, with retries on and loading off.
 */
#include "cli/console_programs.h"
#include "program_settings.h"
#include "retrying_updater/frm_main.h"

namespace cli {

const ConsoleProgram& OrvexUpdateConsole() {
  // A function-local static is built once, on the first call, so the returned reference stays
  // valid until exit.
  static const ConsoleProgram program{
      .command = program_settings::kOrvexUpdateConsoleCommand,
      .settings = orvex::Settings(),
      .layout = orvex::Layout(),
      .retries = true,
      .loads = false,
      .endsWithDeviceBack = true,
      .makeForm = [](updater::Platform& platform) -> std::unique_ptr<ConsoleForm> {
        return std::make_unique<FormOf<orvex::FrmMain>>(platform);
      },
  };
  return program;
}

}  // namespace cli
