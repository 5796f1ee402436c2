// The console programs' commands, options and exit codes as rows of one table. The parser
// (cli/arguments.cpp), --help and each command's help, the shell completion (which asks the
// program's help) and the check of the manual pages all read these rows, so a new command or
// option is one row here. A row that needs an ability (cli::Abilities) exists only for the
// programs that have it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"

namespace cli {

// Whether the option takes a value: --image FILE or --image=FILE; --wait or --wait=SECONDS.
enum class OptionValue { None, Required, Optional };

struct OptionRow {
  std::string_view name;  // "--image"
  char letter = 0;        // 'q' for -q
  OptionValue value = OptionValue::None;
  std::string_view valueName;  // "FILE"
  std::string_view help;       // its line in the usage
  bool Abilities::*needs = nullptr;
  std::string_view lacking;  // what a program without the ability says of the option
  // A form of its command of its own in the synopsis (update --repeat), without the options
  // it conflicts with.
  bool mode = false;
  // Reads the option into the options: the error line, or empty. A flag, and an optional value
  // not given, get none.
  std::string (*read)(Options& options, std::optional<std::string_view> value) = nullptr;
};

struct CommandRow {
  Command command;
  std::string_view name;                  // "update"
  std::string_view summary;               // its line in the usage
  std::string_view details;               // its own help
  std::vector<std::string_view> options;  // the options it takes, in the synopsis's order
  bool Abilities::*needs = nullptr;
  std::string_view lacking;
  std::string_view operand;  // help takes a command: "COMMAND"
};

// Two options a command line may not hold together, and why. Alternatives are shown as one
// choice in the synopsis: [--serial S | --path P].
struct Conflict {
  std::string_view first;
  std::string_view second;
  std::string_view why;
  bool alternatives = false;
};

struct ExitRow {
  int code;
  std::string_view meaning;
  bool Abilities::*needs = nullptr;
};

// The rows, every program's; Has says which a program has.
std::span<const CommandRow> CommandRows();
std::span<const OptionRow> OptionRows();
std::span<const Conflict> Conflicts();
std::span<const ExitRow> ExitRows();
// --help and --version: options of no command, which stand alone.
inline constexpr std::string_view kHelpOption = "--help";
inline constexpr char kHelpLetter = 'h';
inline constexpr std::string_view kVersionOption = "--version";

bool Has(const Abilities& abilities, bool Abilities::*needs);
const CommandRow* CommandNamed(std::string_view name);
const CommandRow& RowOf(Command command);
const OptionRow* OptionNamed(std::string_view name);
const OptionRow* OptionWithLetter(char letter);

// What a program has: its commands in the table's order, a command's options, its exit codes.
std::vector<const CommandRow*> CommandsOf(const Abilities& abilities);
std::vector<const OptionRow*> OptionsOf(const Abilities& abilities, const CommandRow& command);
std::vector<int> ExitCodesOf(const Abilities& abilities);

// The closest of the names to one mistyped, when it is close enough to be meant.
std::optional<std::string_view> Suggestion(std::string_view typed,
                                           std::span<const std::string_view> names);

// The synopsis: each form of each command, and --version and --help, as the words and
// [options] that the usage and the manual page show.
std::vector<std::vector<std::string>> Synopsis(const ProgramAbilities& program);

// The usage (--help), and one command's help (help CMD, CMD --help), laid out for a terminal of
// the columns given.
std::string Usage(const ProgramAbilities& program, int columns);
std::string HelpFor(const ProgramAbilities& program, std::optional<Command> command, int columns);

}  // namespace cli
