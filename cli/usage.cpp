// The usage and each command's help, made from the command table and laid out for the width
// of the terminal: a line breaks between whole words, or between whole [options] of a
// synopsis, and never inside one.
#include <algorithm>
#include <sstream>

#include "cli/command_table.h"

namespace cli {
namespace {

// Narrower than this, no layout helps; wider, lines get hard to read.
constexpr int kNarrowest = 20;
constexpr int kWidest = 80;
// Where the lines of a synopsis go on, and the text below an option that leaves it no room.
constexpr std::size_t kContinued = 6;
constexpr std::size_t kLeastText = 30;

std::size_t Width(std::string_view text) {
  // Characters, not bytes: a program's name may be UTF-8.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The units in lines of at most `columns` (a unit longer than a line has one of its own), the
// first line after `lead` (already written by the caller), the others indented by `indent`.
std::string Fill(const std::vector<std::string>& units, std::size_t columns, std::size_t lead,
                 std::size_t indent) {
  std::string text;
  std::size_t at = lead;
  bool lineEmpty = true;
  for (const std::string& unit : units) {
    if (!lineEmpty && at + 1 + Width(unit) > columns) {
      text += "\n" + std::string(indent, ' ');
      at = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      text += ' ';
      ++at;
    }
    text += unit;
    at += Width(unit);
    lineEmpty = false;
  }
  return text + "\n";
}

std::string Paragraph(std::string_view text, std::size_t columns) {
  return Fill(Words(text), columns, 0, 0);
}

// A name and its text in two columns, or the text below the name where the column would leave
// it too little room.
std::string Entry(std::string_view name, std::string_view text, std::size_t column,
                  std::size_t columns) {
  std::string line = "  " + std::string(name);
  if (columns < column + kLeastText)
    return line + "\n" + std::string(kContinued, ' ') +
           Fill(Words(text), columns, kContinued, kContinued);
  line += std::string(column - Width(line), ' ');
  return line + Fill(Words(text), columns, column, column);
}

// The option's name with its value as the usage shows it: --image FILE, --wait[=SECONDS].
std::string WithValue(std::string name, const OptionRow& option) {
  switch (option.value) {
    case OptionValue::Required:
      return name + " " + std::string(option.valueName);
    case OptionValue::Optional:
      return name + "[=" + std::string(option.valueName) + "]";
    case OptionValue::None:
      break;
  }
  return name;
}

// In a synopsis: the short name where there is one.
std::string Synopsis(const OptionRow& option) {
  return WithValue(option.letter != 0 ? std::string{'-', option.letter} : std::string(option.name),
                   option);
}

const Conflict* AlternativeOf(std::string_view option, bool asSecond) {
  for (const Conflict& c : Conflicts())
    if (c.alternatives && (asSecond ? c.second : c.first) == option) return &c;
  return nullptr;
}

// One form of a command: [option] for each it takes in that form, [a | b] for alternatives.
std::vector<std::string> FormUnits(const std::vector<const OptionRow*>& options) {
  const auto takes = [&](std::string_view name) {
    return std::any_of(options.begin(), options.end(),
                       [&](const OptionRow* o) { return o->name == name; });
  };
  std::vector<std::string> units;
  for (const OptionRow* option : options) {
    const Conflict* first = AlternativeOf(option->name, false);
    const Conflict* second = AlternativeOf(option->name, true);
    if (second != nullptr && takes(second->first)) continue;
    std::string unit = "[" + Synopsis(*option);
    if (first != nullptr && takes(first->second))
      unit += " | " + Synopsis(*OptionNamed(first->second));
    units.push_back(unit + "]");
  }
  return units;
}

bool InConflict(std::string_view a, std::string_view b) {
  return std::any_of(Conflicts().begin(), Conflicts().end(), [&](const Conflict& c) {
    return (c.first == a && c.second == b) || (c.first == b && c.second == a);
  });
}

// The forms of a command: its plain form, and one for each mode it has, with the options the
// mode allows.
std::vector<std::vector<std::string>> CommandForms(const ProgramAbilities& program,
                                                   const CommandRow& command) {
  const std::vector<const OptionRow*> options = OptionsOf(program.abilities, command);
  std::vector<const OptionRow*> plain;
  std::copy_if(options.begin(), options.end(), std::back_inserter(plain),
               [](const OptionRow* o) { return !o->mode; });
  std::vector<std::string> head{std::string(program.command), std::string(command.name)};
  if (!command.operand.empty()) head.push_back("[" + std::string(command.operand) + "]");
  std::vector<std::vector<std::string>> forms{head};
  for (std::string& unit : FormUnits(plain)) forms.back().push_back(std::move(unit));
  for (const OptionRow* mode : options) {
    if (!mode->mode) continue;
    std::vector<const OptionRow*> allowed;
    std::copy_if(plain.begin(), plain.end(), std::back_inserter(allowed),
                 [&](const OptionRow* o) { return !InConflict(mode->name, o->name); });
    forms.push_back(head);
    forms.back().push_back(std::string(mode->name));
    for (std::string& unit : FormUnits(allowed)) forms.back().push_back(std::move(unit));
  }
  return forms;
}

std::string FormLines(const std::vector<std::vector<std::string>>& forms, std::size_t columns) {
  std::string text;
  for (const auto& form : forms) text += "  " + Fill(form, columns, 2, kContinued);
  return text;
}

// In a list of options: both names.
std::string OptionName(const OptionRow& option) {
  const std::string letter = option.letter != 0 ? std::string{'-', option.letter} + ", " : "";
  return WithValue(letter + std::string(option.name), option);
}

std::string OptionList(const std::vector<const OptionRow*>& options, std::size_t columns) {
  std::size_t column = 0;
  for (const OptionRow* o : options) column = std::max(column, Width(OptionName(*o)));
  column += 4;
  std::string text;
  for (const OptionRow* o : options) text += Entry(OptionName(*o), o->help, column, columns);
  return text;
}

std::string ExitCodes(const Abilities& abilities, std::size_t columns) {
  std::vector<std::string> units{"Exit", "codes:"};
  std::vector<const ExitRow*> exits;
  for (const ExitRow& e : ExitRows())
    if (Has(abilities, e.needs)) exits.push_back(&e);
  for (const ExitRow* e : exits)
    units.push_back(std::to_string(e->code) + " " + std::string(e->meaning) +
                    (e == exits.back() ? "." : ","));
  return Fill(units, columns, 0, 0);
}

std::size_t Columns(int columns) {
  return static_cast<std::size_t>(std::clamp(columns, kNarrowest, kWidest));
}

}  // namespace

std::vector<std::vector<std::string>> Synopsis(const ProgramAbilities& program) {
  std::vector<std::vector<std::string>> forms;
  for (const CommandRow* command : CommandsOf(program.abilities))
    for (auto& form : CommandForms(program, *command)) forms.push_back(std::move(form));
  for (const std::string_view alone : {kVersionOption, kHelpOption})
    forms.push_back({std::string(program.command), std::string(alone)});
  return forms;
}

std::string Usage(const ProgramAbilities& program, int terminalColumns) {
  const std::size_t columns = Columns(terminalColumns);
  const std::string name(program.name);
  std::string text = "Usage:\n" + FormLines(Synopsis(program), columns) + "\n";
  text += Paragraph("Updates the firmware of a device " + name +
                        " serves, with the same steps as "
                        "the " +
                        name + " window. Options go before or after the command.",
                    columns);
  text += "\nCommands:\n";
  std::size_t column = 0;
  const std::vector<const CommandRow*> commands = CommandsOf(program.abilities);
  for (const CommandRow* command : commands) column = std::max(column, command->name.size());
  for (const CommandRow* command : commands)
    text += Entry(command->name, command->summary, column + 4, columns);

  text += "\nOptions:\n";
  std::vector<const OptionRow*> options;
  for (const OptionRow& o : OptionRows())
    if (Has(program.abilities, o.needs)) options.push_back(&o);
  text += OptionList(options, columns);
  const OptionRow help{.name = kHelpOption,
                       .letter = kHelpLetter,
                       .help = "this usage; after a command, its own help"};
  const OptionRow version{.name = kVersionOption, .help = "the program's name and version"};
  std::size_t optionColumn = 0;
  for (const OptionRow* o : options) optionColumn = std::max(optionColumn, Width(OptionName(*o)));
  text += Entry(OptionName(help), help.help, optionColumn + 4, columns);
  text += Entry(OptionName(version), version.help, optionColumn + 4, columns);
  text += "\n" + ExitCodes(program.abilities, columns);
  return text;
}

std::string HelpFor(const ProgramAbilities& program, std::optional<Command> command,
                    int terminalColumns) {
  const std::size_t columns = Columns(terminalColumns);
  if (!command) return Usage(program, terminalColumns);
  const CommandRow& row = RowOf(*command);
  if (row.command != *command || !Has(program.abilities, row.needs))
    return Usage(program, terminalColumns);
  std::string text = "Usage:\n" + FormLines(CommandForms(program, row), columns) + "\n";
  text += Paragraph(row.details, columns);
  const std::vector<const OptionRow*> options = OptionsOf(program.abilities, row);
  if (!options.empty()) text += "\nOptions:\n" + OptionList(options, columns);
  return text;
}

}  // namespace cli
