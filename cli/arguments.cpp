/*
 * Turns the arguments after the program's name into one Options value, or into one line of text
 * saying what is wrong. The first argument picks the command, the rest are read left to right
 * through a shared cursor, and an option is checked against the command and the program's
 * abilities before its value is read. Combinations of options are judged last, and the first
 * problem found ends the parse.
 */
#include "cli/arguments.h"

#include <charconv>

namespace cli {
namespace {

// A cursor over the arguments. Take does no bounds check, so More must be true before it is
// called; the reference it returns points into the caller's strings.
struct Reader {
  std::span<const std::string> args;
  std::size_t next = 0;
  bool More() const { return next < args.size(); }
  const std::string& Take() { return args[next++]; }
};

// Digits alone pass: a sign or a leading space fails, a value beyond 64 bits gives an error, and
// "12s" stops at the s, short of the end, so it is refused too.
std::optional<std::uint64_t> WholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

ParsedArguments Wrong(std::string why) { return {std::nullopt, std::move(why)}; }

std::optional<Command> CommandNamed(std::string_view name, const Abilities& abilities) {
  if (name == "list") return Command::List;
  if (name == "update") return Command::Update;
  if (name == "load" && abilities.loads) return Command::Load;
  if (name == "--help" || name == "-h" || name == "help") return Command::Help;
  if (name == "--version") return Command::Version;
  return std::nullopt;
}

// Which options each command takes.
bool Takes(Command command, std::string_view option, const Abilities& abilities) {
  const bool transfers = command == Command::Update || command == Command::Load;
  if (option == "--json") return command == Command::List || transfers;
  if (option == "--image" || option == "--serial" || option == "--path" || option == "--timeout" ||
      option == "--no-verify")
    return transfers;
  if (option == "--attempts") return command == Command::Update && abilities.retries;
  if (option == "--repeat") return command == Command::Update;
  return false;
}

std::string NameOf(Command command) {
  switch (command) {
    case Command::List:
      return "list";
    case Command::Update:
      return "update";
    case Command::Load:
      return "load";
    // Help and Version return before their options are checked, so no message asks for their
    // names.
    default:
      return "";
  }
}

}  // namespace

ParsedArguments ParseArguments(std::span<const std::string> args, const Abilities& abilities) {
  if (args.empty()) return Wrong("no command given (try --help)");
  Reader in{args};
  const std::string& first = in.Take();
  const std::optional<Command> command = CommandNamed(first, abilities);
  if (!command) {
    if (first == "load")
      return Wrong(
          "this program has no load command (its bootloader is "
          "updated with update)");
    return Wrong("unknown command '" + first + "' (try --help)");
  }
  Options options;
  options.command = *command;
  if (*command == Command::Help || *command == Command::Version) {
    if (in.More()) return Wrong("'" + first + "' takes nothing after it");
    return {options, {}};
  }
  while (in.More()) {
    const std::string option = in.Take();
    // Comes before Takes, so that the user reads that the program makes one attempt, not that the
    // command lacks the option.
    if (option == "--attempts" && !abilities.retries)
      return Wrong("--attempts: this program makes one attempt");
    if (!Takes(*command, option, abilities))
      return Wrong("'" + NameOf(*command) + "' takes no option '" + option + "' (try --help)");
    if (option == "--json") {
      options.json = true;
    } else if (option == "--no-verify") {
      options.verify = false;
    } else if (option == "--repeat") {
      options.repeat = true;
    } else {
      // Whatever follows is the value, even if it starts with dashes: "--image --json" names a
      // file "--json". An option given twice keeps its last value.
      if (!in.More()) return Wrong(option + " needs a value");
      const std::string& value = in.Take();
      if (option == "--image") {
        if (value.empty()) return Wrong("--image needs a file name");
        options.image = value;
      } else if (option == "--serial") {
        options.serial = value;
      } else if (option == "--path") {
        if (value.empty()) return Wrong("--path needs a device path");
        options.path = value;
      } else if (option == "--attempts") {
        const auto n = WholeNumber(value);
        if (!n || *n > kLargestAttempts)
          return Wrong("--attempts: '" + value + "' is not a whole number from 0 to " +
                       std::to_string(kLargestAttempts));
        options.attempts = static_cast<int>(*n);
      } else if (option == "--timeout") {
        const auto s = WholeNumber(value);
        if (!s || *s == 0 || *s > kLargestTimeoutS)
          return Wrong("--timeout: '" + value + "' is not a whole number of seconds from 1 to " +
                       std::to_string(kLargestTimeoutS));
        // The bound of 86,400 seconds was checked first, so the product is at most 86,400,000;
        // "90" gives 90,000 ms.
        options.timeoutMs = *s * 1000;
      }
    }
  }
  // Checked after the loop, so that the order of the options does not matter.
  if (options.serial && options.path) return Wrong("--serial and --path: give one of them");
  if (options.repeat && (options.serial || options.path))
    return Wrong("--repeat takes every new device in turn: no --serial or --path");
  if (options.repeat && !options.verify)
    return Wrong("--repeat verifies every device, so that none is updated twice: no --no-verify");
  return {options, {}};
}

}  // namespace cli
