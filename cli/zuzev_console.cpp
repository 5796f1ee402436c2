#include <array>

#include "cli/console_programs.h"
#include "device_settings.h"
#include "program_settings.h"
#include "single_pass_updater/sequence.h"

namespace cli {
namespace {

constexpr std::array<std::uint16_t, 2> kApplicationIds{device_settings::kPidA1,
                                                       device_settings::kPidA2};
constexpr std::array<std::uint16_t, 3> kBootloaderIds{
    device_settings::kPidB1, device_settings::kPidB2, device_settings::kPidB3};

}  // namespace

const ConsoleProgram& ZuzevConsole() {
  static const ConsoleProgram program{
      .command = program_settings::kZuzevConsoleCommand,
      .settings = zuzev::Settings(),
      .pass = ConsoleProgram::Pass::Single,
      .upgrade = zuzev::UpgradeSequence,
      .loadFirmware = zuzev::LoadFirmware,
      .applicationIds = kApplicationIds,
      .bootloaderIds = kBootloaderIds,
  };
  return program;
}

}  // namespace cli
