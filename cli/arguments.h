// The console programs' command line: one command and its options, or one line that says
// what is wrong with it. The commands and options themselves are rows of one table
// (cli/command_table.h), which the parser, the help and the checks of the manual page read.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cli {

enum class Command { Help, Version, List, Update, Load, Reboot };

enum class Verbosity { Quiet, Normal, Verbose };

inline constexpr int kDefaultAttempts = 10;
inline constexpr std::uint64_t kDefaultTimeoutMs = 60'000;
inline constexpr std::uint64_t kLargestTimeoutS = 86'400;
inline constexpr int kLargestAttempts = 1'000'000;
// --wait without a number: the first search waits until a device appears (or the interrupt).
// As a limit it is never reached, so a loop that stops once it has slept the limit needs no
// case of its own.
inline constexpr std::uint64_t kWaitUntilFound = std::numeric_limits<std::uint64_t>::max();

struct Options {
  Command command = Command::Help;
  // help CMD, CMD --help: the command whose help is asked for; none for the whole usage.
  std::optional<Command> helpFor;
  bool json = false;
  std::optional<std::string> image;  // UTF-8
  std::optional<std::string> serial;
  std::optional<std::string> path;
  int attempts = kDefaultAttempts;  // 0: without limit
  std::uint64_t timeoutMs = kDefaultTimeoutMs;
  // How long the first search may wait for a device to appear before the run ends as "no
  // device": none by default (one look), kWaitUntilFound for --wait alone.
  std::optional<std::uint64_t> firstSearchWaitMs;
  bool verify = true;
  bool repeat = false;
  // -q: the result and what went wrong only; -v: every search and wait as well.
  Verbosity verbosity = Verbosity::Normal;
};

// What the program can do beyond the commands and options every one has. A row of the table
// that needs one of these names the member.
struct Abilities {
  bool retries = false;  // the sequence repeats failed attempts: update --attempts, exit 5
  bool loads = false;    // the window has "2. Load Firmware": the load command
};

// What the command line knows of a program: its command, the name of its window program, and
// its abilities.
struct ProgramAbilities {
  std::string_view command;  // "zuzev-cli"
  std::string_view name;     // "Zuzev"
  Abilities abilities;
};

struct ParsedArguments {
  std::optional<Options> options;
  std::string error;  // when there are no options: what was wrong, in one line
};

// The arguments after the program's name, as UTF-8.
ParsedArguments ParseArguments(std::span<const std::string> args, const Abilities& abilities);

}  // namespace cli
