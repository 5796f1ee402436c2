#include <array>

#include "cli/console_programs.h"
#include "device_settings.h"
#include "program_settings.h"
#include "retrying_updater/sequence.h"

namespace cli {
namespace {

// The application and its bootloader show the same product ID.
constexpr std::array<std::uint16_t, 1> kIds{device_settings::kPidB2};

}  // namespace

const ConsoleProgram& OrvexUpdateConsole() {
  static const ConsoleProgram program{
      .command = program_settings::kOrvexUpdateConsoleCommand,
      .settings = orvex::Settings(),
      .pass = ConsoleProgram::Pass::Retrying,
      .upgrade = orvex::UpgradeSequence,
      .loadFirmware = nullptr,
      .applicationIds = kIds,
      .bootloaderIds = kIds,
  };
  return program;
}

}  // namespace cli
