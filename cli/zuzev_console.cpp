/*
 * Fills in the ConsoleProgram for Zuzev's form, with loading on and retries off.
 */
#include "cli/console_programs.h"
#include "program_settings.h"
#include "single_pass_updater/frm_main.h"

namespace cli {

const ConsoleProgram& ZuzevConsole() {
  // Built once, on the first call; later calls return the same object.
  static const ConsoleProgram program{
      .command = program_settings::kZuzevConsoleCommand,
      .settings = zuzev::Settings(),
      .layout = zuzev::Layout(),
      .retries = false,
      .loads = true,
      .endsWithDeviceBack = false,
      .makeForm = [](updater::Platform& platform) -> std::unique_ptr<ConsoleForm> {
        // Each call makes a new form, which the caller owns.
        return std::make_unique<FormOf<zuzev::FrmMain>>(platform);
      },
  };
  return program;
}

}  // namespace cli
