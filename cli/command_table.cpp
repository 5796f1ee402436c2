#include "cli/command_table.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace cli {
namespace {

std::optional<std::uint64_t> WholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string Seconds(std::string_view option, std::string_view value, std::uint64_t& ms) {
  const auto s = WholeNumber(value);
  if (!s || *s == 0 || *s > kLargestTimeoutS)
    return std::string(option) + ": '" + std::string(value) +
           "' is not a whole number of seconds from 1 to " + std::to_string(kLargestTimeoutS);
  ms = *s * 1000;
  return {};
}

std::string ReadImage(Options& o, std::optional<std::string_view> value) {
  const std::string_view text = value.value_or("");
  if (text.empty()) return "--image needs a file name";
  o.image = std::string(text);
  return {};
}

std::string ReadSerial(Options& o, std::optional<std::string_view> value) {
  const std::string_view text = value.value_or("");
  o.serial = std::string(text);
  return {};
}

std::string ReadPath(Options& o, std::optional<std::string_view> value) {
  const std::string_view text = value.value_or("");
  if (text.empty()) return "--path needs a device path";
  o.path = std::string(text);
  return {};
}

std::string ReadAttempts(Options& o, std::optional<std::string_view> value) {
  const std::string_view text = value.value_or("");
  const auto n = WholeNumber(text);
  if (!n || *n > kLargestAttempts)
    return "--attempts: '" + std::string(text) + "' is not a whole number from 0 to " +
           std::to_string(kLargestAttempts);
  o.attempts = static_cast<int>(*n);
  return {};
}

std::string ReadTimeout(Options& o, std::optional<std::string_view> value) {
  const std::string_view text = value.value_or("");
  return Seconds("--timeout", text, o.timeoutMs);
}

// --wait alone waits until a device appears; --wait= is a value that is no number.
std::string ReadWait(Options& o, std::optional<std::string_view> value) {
  if (!value) {
    o.firstSearchWaitMs = kWaitUntilFound;
    return {};
  }
  std::uint64_t ms = 0;
  std::string error = Seconds("--wait", *value, ms);
  if (error.empty()) o.firstSearchWaitMs = ms;
  return error;
}

std::string NoVerify(Options& o, std::optional<std::string_view>) {
  o.verify = false;
  return {};
}
std::string Repeat(Options& o, std::optional<std::string_view>) {
  o.repeat = true;
  return {};
}
std::string Json(Options& o, std::optional<std::string_view>) {
  o.json = true;
  return {};
}
std::string Quiet(Options& o, std::optional<std::string_view>) {
  o.verbosity = Verbosity::Quiet;
  return {};
}
std::string Verbose(Options& o, std::optional<std::string_view>) {
  o.verbosity = Verbosity::Verbose;
  return {};
}

// The options, in the order the usage lists them.
const OptionRow kOptions[] = {
    {.name = "--image",
     .value = OptionValue::Required,
     .valueName = "FILE",
     .help = "the image to send (default: the one beside the program)",
     .read = ReadImage},
    {.name = "--serial",
     .value = OptionValue::Required,
     .valueName = "S",
     .help = "the device with this serial number, when several are present",
     .read = ReadSerial},
    {.name = "--path",
     .value = OptionValue::Required,
     .valueName = "P",
     .help = "the device at this path (as list shows it)",
     .read = ReadPath},
    {.name = "--attempts",
     .value = OptionValue::Required,
     .valueName = "N",
     .help = "transfer attempts before giving up (default 10; 0: no limit)",
     .needs = &Abilities::retries,
     .lacking = "--attempts: this program makes one attempt",
     .read = ReadAttempts},
    {.name = "--timeout",
     .value = OptionValue::Required,
     .valueName = "SECONDS",
     .help = "the longest wait for the device, each time, in seconds (default 60)",
     .read = ReadTimeout},
    {.name = "--wait",
     .value = OptionValue::Optional,
     .valueName = "SECONDS",
     .help = "wait for a device to appear: at most SECONDS, or until one does",
     .read = ReadWait},
    {.name = "--no-verify",
     .help = "do not wait for the device to come back after the update",
     .read = NoVerify},
    {.name = "--repeat",
     .help = "factory mode: update each new device in turn until Ctrl+C",
     .mode = true,
     .read = Repeat},
    {.name = "--quiet",
     .letter = 'q',
     .help = "say only the result and what went wrong",
     .read = Quiet},
    {.name = "--verbose", .letter = 'v', .help = "say every search and wait too", .read = Verbose},
    {.name = "--json", .help = "one JSON object a line on the output", .read = Json},
};

const CommandRow kCommands[] = {
    {.command = Command::List,
     .name = "list",
     .summary = "every device the program serves: path, IDs, manufacturer, product, version, "
                "serial, or why it cannot be opened",
     .details = "Lists every device the program serves: its path, vendor and product ID, "
                "manufacturer, product, version and serial number, and a device that cannot be "
                "opened with the reason and what gives access to it.",
     .options = {"--wait", "--quiet", "--verbose", "--json"}},
    {.command = Command::Update,
     .name = "update",
     .summary = "restart the device into its bootloader and stream the image to it",
     .details = "Restarts the device into its bootloader, waits for it and streams the image to "
                "it, as the window's \"Upgrade Firmware\" does; then waits for the device to "
                "come back and shows who it is. With several devices present, --serial or "
                "--path chooses one; --repeat updates each new device in turn.",
     .options = {"--image", "--serial", "--path", "--attempts", "--timeout", "--wait",
                 "--no-verify", "--repeat", "--quiet", "--verbose", "--json"}},
    {.command = Command::Load,
     .name = "load",
     .summary = "stream the image to a device that is already in its bootloader",
     .details = "Streams the image to a device that is already in its bootloader, as the "
                "window's \"2. Load Firmware\" does: it finishes an update that was cut short.",
     .options = {"--image", "--serial", "--path", "--timeout", "--wait", "--no-verify", "--quiet",
                 "--verbose", "--json"},
     .needs = &Abilities::loads,
     .lacking = "this program has no load command (its bootloader is updated with update)"},
    {.command = Command::Reboot,
     .name = "reboot",
     .summary = "restart the device into its bootloader, and nothing else",
     .details = "Sends the device the report that restarts it into its bootloader, and nothing "
                "else: the device stays there until it is given an image. For work on the "
                "bench.",
     .options = {"--serial", "--path", "--wait", "--quiet", "--verbose", "--json"}},
    {.command = Command::Help,
     .name = "help",
     .summary = "this usage, or one command's: help update",
     .details = "Shows the usage of the program, or of the command named, with each of its "
                "options. 'COMMAND --help' does the same.",
     .operand = "COMMAND"},
};

const Conflict kConflicts[] = {
    {"--serial", "--path", "--serial and --path: give one of them", true},
    {"--quiet", "--verbose", "-q and -v: give one of them", true},
    {"--repeat", "--serial", "--repeat takes every new device in turn: no --serial or --path"},
    {"--repeat", "--path", "--repeat takes every new device in turn: no --serial or --path"},
    {"--repeat", "--no-verify",
     "--repeat verifies every device, so that none is updated twice: no --no-verify"},
    {"--repeat", "--wait", "--repeat waits for every device already: no --wait"},
};

const ExitRow kExits[] = {
    {0, "done"},
    {1, "usage"},
    {2, "no device or several and none chosen"},
    {3, "image problem"},
    {4, "device problem"},
    {5, "attempts exhausted", &Abilities::retries},
    {6, "no access to the device"},
    {130, "interrupted"},
};

// Edits (insert, delete, replace, swap two neighbours) from one text to the other.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + replace});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string_view WithoutDashes(std::string_view text) {
  while (text.starts_with('-')) text.remove_prefix(1);
  return text;
}

}  // namespace

std::span<const CommandRow> CommandRows() { return kCommands; }
std::span<const OptionRow> OptionRows() { return kOptions; }
std::span<const Conflict> Conflicts() { return kConflicts; }
std::span<const ExitRow> ExitRows() { return kExits; }

bool Has(const Abilities& abilities, bool Abilities::*needs) {
  return needs == nullptr || abilities.*needs;
}

const CommandRow* CommandNamed(std::string_view name) {
  const auto row = std::find_if(std::begin(kCommands), std::end(kCommands),
                                [&](const CommandRow& c) { return c.name == name; });
  return row == std::end(kCommands) ? nullptr : row;
}

const CommandRow& RowOf(Command command) {
  const auto row = std::find_if(std::begin(kCommands), std::end(kCommands),
                                [&](const CommandRow& c) { return c.command == command; });
  return row == std::end(kCommands) ? kCommands[0] : *row;
}

const OptionRow* OptionNamed(std::string_view name) {
  const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                [&](const OptionRow& o) { return o.name == name; });
  return row == std::end(kOptions) ? nullptr : row;
}

const OptionRow* OptionWithLetter(char letter) {
  const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                [&](const OptionRow& o) { return o.letter == letter; });
  return letter == 0 || row == std::end(kOptions) ? nullptr : row;
}

std::vector<const CommandRow*> CommandsOf(const Abilities& abilities) {
  std::vector<const CommandRow*> rows;
  for (const CommandRow& c : kCommands)
    if (Has(abilities, c.needs)) rows.push_back(&c);
  return rows;
}

std::vector<const OptionRow*> OptionsOf(const Abilities& abilities, const CommandRow& command) {
  std::vector<const OptionRow*> rows;
  for (std::string_view name : command.options) {
    const OptionRow* option = OptionNamed(name);
    if (option != nullptr && Has(abilities, option->needs)) rows.push_back(option);
  }
  return rows;
}

std::vector<int> ExitCodesOf(const Abilities& abilities) {
  std::vector<int> codes;
  for (const ExitRow& e : kExits)
    if (Has(abilities, e.needs)) codes.push_back(e.code);
  return codes;
}

std::optional<std::string_view> Suggestion(std::string_view typed,
                                           std::span<const std::string_view> names) {
  const std::string_view word = WithoutDashes(typed);
  std::optional<std::string_view> best;
  std::size_t bestDistance = 0;
  for (std::string_view name : names) {
    const std::size_t distance = EditDistance(word, WithoutDashes(name));
    if (!best || distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  // Two edits in a word of six or more letters, one in a shorter word, but never half of it.
  const std::size_t allowed = word.size() >= 6 ? 2 : 1;
  if (!best || bestDistance > allowed || 2 * bestDistance >= word.size()) return std::nullopt;
  return best;
}

}  // namespace cli
