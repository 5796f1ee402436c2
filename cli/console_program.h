// The one routine behind both console programs: it takes the program's settings and runs the
// program's own sequences, with the console as the session's view.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "cli/console.h"
#include "update_protocol/firmware_transfer.h"

namespace cli {

using Sequence = update_protocol::TransferOutcome (*)(update_protocol::UpdateSession&);

// What sets one console program apart.
struct ConsoleProgram {
  std::string_view command;  // "zuzev-cli"
  const update_protocol::ProgramSettings& settings;
  // How the program's sequence treats the device. A single pass sends without looking at the
  // answers and ends with the transfer: the console counts the answers itself and then waits
  // for the application. A retrying sequence checks every report, repeats failed attempts
  // (--attempts bounds them) and ends only once the device is back.
  enum class Pass { Single, Retrying } pass = Pass::Single;
  Sequence upgrade = nullptr;
  // The window's "2. Load Firmware", where it runs anything: the load command.
  Sequence loadFirmware = nullptr;
  // The product IDs the device shows in its application and in its bootloader. Where they are
  // the same, nothing tells the two apart.
  std::span<const std::uint16_t> applicationIds;
  std::span<const std::uint16_t> bootloaderIds;
};

// What the command line's table needs to know of the program.
inline ProgramAbilities CommandLineOf(const ConsoleProgram& program) {
  return {program.command,
          program.settings.name,
          {.retries = program.pass == ConsoleProgram::Pass::Retrying,
           .loads = program.loadFirmware != nullptr}};
}

// Runs the command line (the arguments after the program's name, UTF-8) and returns the exit
// code.
int RunConsoleProgram(const ConsoleProgram& program, std::span<const std::string> args,
                      Console& console);

}  // namespace cli
