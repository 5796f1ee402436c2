// The console programs' command line: the parser against a table of good and bad command
// lines, the table's own consistency, and the help laid out for narrow and wide terminals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "cli/arguments.h"
#include "cli/command_table.h"
#include "cli/console_programs.h"
#include "tests/support/temp_folder.h"

#ifndef CLI_DOCS_PAGE
#error "the build names the console programs' documentation"
#endif

namespace {

using testing::HasSubstr;
using testing::Not;

// Holds the parser, the help, the manual pages, the documentation page and the bash completion to
// the same cli rows, so that a name changed in one of them alone fails a test. Of picks a program
// and ProgramOf turns it into the command name and abilities that decide which rows apply.
// Expected sets and word lists are built from the rows, actual ones are cut out of the text by
// small helpers such as Lines, RoffWords and Offered, and the two are compared. The manual and
// completion tests exist only when the build defines their paths. The tests share no state and may
// run in any order.
enum class Of { Zuzev, OrvexUpdate };

// Whatever is not Zuzev counts as OrvexUpdate here, so a third enumerator needs its own branch.
cli::ProgramAbilities ProgramOf(Of program) {
  return cli::CommandLineOf(program == Of::Zuzev ? cli::ZuzevConsole() : cli::OrvexUpdateConsole());
}

// Expected and parsed options are compared through this text, so a field of Options that is not
// printed here goes unchecked by the Parse cases.
std::string Describe(const cli::Options& o) {
  std::ostringstream out;
  // A present value is quoted and an absent one is a bare dash, which keeps an empty string ('')
  // apart from no value (-).
  const auto text = [](const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "-"; };
  out << "command " << static_cast<int>(o.command) << ", help for "
      << (o.helpFor ? std::to_string(static_cast<int>(*o.helpFor)) : "-") << ", json " << o.json
      << ", image " << text(o.image) << ", serial " << text(o.serial) << ", path " << text(o.path)
      << ", attempts " << o.attempts << ", timeout " << o.timeoutMs << " ms, first wait "
      << (o.firstSearchWaitMs ? std::to_string(*o.firstSearchWaitMs) : std::string("-"))
      << ", verify " << o.verify << ", repeat " << o.repeat << ", verbosity "
      << static_cast<int>(o.verbosity);
  return out.str();
}

// The error pointer decides the kind of case: null means a good line, and then sets must hold a
// callable, because the test calls it without asking.
struct ParseCase {
  // Also becomes the test's name through the generators below, so it has to be letters and digits,
  // without blanks or dashes, and unique within its suite.
  const char* what;
  Of program;
  std::vector<std::string> args;
  // A good line: what it sets on the default options. A bad one: the error line, whole.
  std::function<void(cli::Options&)> sets;
  const char* error = nullptr;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.what; }

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, GivesTheOptionsOrTheOneLineThatSaysWhatIsWrong) {
  const ParseCase& c = GetParam();
  const cli::ParsedArguments parsed = cli::ParseArguments(c.args, ProgramOf(c.program).abilities);
  if (c.error != nullptr) {
    // The streamed message is evaluated only when the assertion fails, that is when options does
    // hold a value, so the dereference is valid there.
    ASSERT_FALSE(parsed.options) << Describe(*parsed.options);
    EXPECT_EQ(parsed.error, c.error);
    return;
  }
  ASSERT_TRUE(parsed.options) << parsed.error;
  // Starts from the defaults and applies only what the case names. An option the parser changed
  // without being asked therefore shows up as a difference too.
  cli::Options expected;
  c.sets(expected);
  EXPECT_EQ(Describe(*parsed.options), Describe(expected));
}

using cli::Command;
ParseCase Good(const char* what, Of program, std::vector<std::string> args,
               std::function<void(cli::Options&)> sets) {
  // The error is left to its default of null, which marks the case as a good line.
  return {what, program, std::move(args), std::move(sets)};
}
ParseCase Bad(const char* what, Of program, std::vector<std::string> args, const char* error) {
  // The empty braces leave sets without a target. Calling it would throw, which is why the test
  // returns before reaching it for a bad line.
  return {what, program, std::move(args), {}, error};
}

INSTANTIATE_TEST_SUITE_P(
    GoodLines, Parse,
    testing::Values(
        Good("ImageAsNextArgument", Of::Zuzev, {"update", "--image", "a b.bin"},
             [](cli::Options& o) {
               o.command = Command::Update;
               o.image = "a b.bin";
             }),
        Good("ImageAfterEquals", Of::Zuzev, {"update", "--image=x=y.bin"},
             [](cli::Options& o) {
               o.command = Command::Update;
               // Only the first equals sign separates the option from its value; the later one
               // belongs to the file name.
               o.image = "x=y.bin";
             }),
        Good("OptionsBeforeAndAfterTheCommand", Of::OrvexUpdate,
             {"--json", "--serial", "S1", "update", "--attempts=0", "--timeout", "5"},
             [](cli::Options& o) {
               o.command = Command::Update;
               o.json = true;
               o.serial = "S1";
               // Zero is accepted as a number of attempts and must arrive as zero, not be mistaken
               // for a missing value.
               o.attempts = 0;
               // The command line takes seconds and Options keeps milliseconds: 5 becomes 5000.
               o.timeoutMs = 5000;
             }),
        Good("WaitAloneWaitsUntilFound", Of::Zuzev, {"load", "--wait"},
             [](cli::Options& o) {
               o.command = Command::Load;
               // Without a number the option stores this constant instead of a converted time.
               o.firstSearchWaitMs = cli::kWaitUntilFound;
             }),
        Good("WaitForSeconds", Of::Zuzev, {"--wait=30", "list"},
             [](cli::Options& o) {
               o.command = Command::List;
               o.firstSearchWaitMs = 30'000;
             }),
        Good("Quiet", Of::Zuzev, {"list", "-q"},
             [](cli::Options& o) {
               o.command = Command::List;
               o.verbosity = cli::Verbosity::Quiet;
             }),
        Good("Verbose", Of::OrvexUpdate, {"--verbose", "update", "--no-verify"},
             [](cli::Options& o) {
               o.command = Command::Update;
               o.verbosity = cli::Verbosity::Verbose;
               o.verify = false;
             }),
        Good("Reboot", Of::OrvexUpdate, {"reboot", "--path", "/dev/hidraw3", "--json"},
             [](cli::Options& o) {
               o.command = Command::Reboot;
               o.path = "/dev/hidraw3";
               o.json = true;
             }),
        Good("FactoryMode", Of::Zuzev, {"update", "--repeat", "--image", "f.bin"},
             [](cli::Options& o) {
               o.command = Command::Update;
               o.repeat = true;
               o.image = "f.bin";
             }),
        Good("AfterTwoDashesEverythingIsAWord", Of::Zuzev, {"--", "list"},
             [](cli::Options& o) { o.command = Command::List; }),
        Good("Version", Of::Zuzev, {"--version"},
             [](cli::Options& o) { o.command = Command::Version; }),
        Good("HelpAlone", Of::Zuzev, {"help"}, [](cli::Options& o) { o.command = Command::Help; }),
        Good("DashH", Of::Zuzev, {"-h"}, [](cli::Options& o) { o.command = Command::Help; }),
        Good("HelpCommand", Of::Zuzev, {"help", "update"},
             [](cli::Options& o) {
               // The command stays Help, and the word after it goes to helpFor instead of becoming
               // the command to run.
               o.command = Command::Help;
               o.helpFor = Command::Update;
             }),
        Good("CommandDashDashHelp", Of::Zuzev, {"load", "--help"},
             [](cli::Options& o) {
               // Asking for help after a command gives the same result as 'help load': the command
               // moves to helpFor and is not run.
               o.command = Command::Help;
               o.helpFor = Command::Load;
             }),
        Good("HelpBeforeTheCommand", Of::OrvexUpdate, {"--help", "reboot"},
             [](cli::Options& o) {
               o.command = Command::Help;
               o.helpFor = Command::Reboot;
             }),
        Good("HelpWinsOverAMistake", Of::Zuzev, {"update", "--forse", "-h"},
             [](cli::Options& o) {
               // '--forse' alone would be an unknown option, but a help request anywhere on the
               // line is honoured first, even when it comes after the mistake.
               o.command = Command::Help;
               o.helpFor = Command::Update;
             })),
    [](const auto& param) { return std::string(param.param.what); });

// The error is compared whole, so quotes and hints are part of what is fixed here. Suggestions
// depend on the context: '--imag' leads to '--image' before a command, but after 'list', which
// does not take that option, only to '--help'. Likewise 'lod' suggests nothing on the program
// without a load command. An optional value is read only after an equals sign, so in '--wait 5'
// the 5 is left over as a stray word and is reported as such.
INSTANTIATE_TEST_SUITE_P(
    BadLines, Parse,
    testing::Values(
        Bad("MisspeltOption", Of::Zuzev, {"update", "--no-verfy"},
            "unknown option '--no-verfy' (did you mean '--no-verify'?)"),
        Bad("SwappedLetters", Of::OrvexUpdate, {"update", "--attemtps", "3"},
            "unknown option '--attemtps' (did you mean '--attempts'?)"),
        Bad("MisspeltBeforeTheCommand", Of::Zuzev, {"--imag", "x"},
            "unknown option '--imag' (did you mean '--image'?)"),
        Bad("OneDashForTwo", Of::Zuzev, {"-json", "list"},
            "unknown option '-json' (did you mean '--json'?)"),
        Bad("NothingClose", Of::Zuzev, {"update", "--force"},
            "unknown option '--force' (try --help)"),
        Bad("OnlyTheCommandsOptionsAreSuggested", Of::Zuzev, {"list", "--imag"},
            "unknown option '--imag' (try --help)"),
        Bad("UnknownLetter", Of::Zuzev, {"update", "-x"}, "unknown option '-x' (try --help)"),
        Bad("MisspeltCommand", Of::Zuzev, {"updte"},
            "unknown command 'updte' (did you mean 'update'?)"),
        Bad("MisspeltHelpCommand", Of::Zuzev, {"help", "reboto"},
            "unknown command 'reboto' (did you mean 'reboot'?)"),
        Bad("LoadIsNotSuggestedWhereThereIsNone", Of::OrvexUpdate, {"lod"},
            "unknown command 'lod' (try --help)"),
        Bad("HelpOfACommandTheProgramLacks", Of::OrvexUpdate, {"help", "load"},
            "this program has no load command (its bootloader is updated with update)"),
        Bad("HelpOfTwoCommands", Of::Zuzev, {"help", "update", "list"},
            "'help' takes one command at most"),
        Bad("HelpTakesNoOption", Of::Zuzev, {"help", "--json"}, "'help' takes no option '--json'"),
        Bad("OnlyOptions", Of::Zuzev, {"--json"}, "no command given, only options (try --help)"),
        Bad("VersionWithMore", Of::Zuzev, {"--version", "--json"},
            "'--version' takes nothing else"),
        Bad("AWordAfterTheCommand", Of::Zuzev, {"update", "x.bin"},
            "'update' takes no argument 'x.bin' (try update --help)"),
        Bad("WaitTakesItsNumberOnlyAfterEquals", Of::Zuzev, {"update", "--wait", "5"},
            "'update' takes no argument '5' (try update --help)"),
        Bad("WaitOfNothing", Of::Zuzev, {"update", "--wait="},
            "--wait: '' is not a whole number of seconds from 1 to 86400"),
        Bad("WaitOfZero", Of::Zuzev, {"update", "--wait=0"},
            "--wait: '0' is not a whole number of seconds from 1 to 86400"),
        Bad("AFlagWithAValue", Of::Zuzev, {"list", "--json=yes"}, "--json takes no value"),
        Bad("EmptyImageAfterEquals", Of::Zuzev, {"update", "--image="},
            "--image needs a file name"),
        Bad("ImageTwice", Of::Zuzev, {"update", "--image", "a", "--image=b"},
            "--image is given twice"),
        Bad("QuietAndVerbose", Of::Zuzev, {"-q", "list", "-v"}, "-q and -v: give one of them"),
        Bad("RepeatWaitsAlready", Of::Zuzev, {"update", "--repeat", "--wait"},
            "--repeat waits for every device already: no --wait"),
        Bad("RebootSendsNoImage", Of::Zuzev, {"reboot", "--image", "x"},
            "'reboot' takes no option '--image' (try reboot --help)"),
        Bad("LoadMakesOneAttempt", Of::Zuzev, {"load", "--attempts", "2"},
            "--attempts: this program makes one attempt"),
        Bad("ValueMissingBeforeTheCommand", Of::Zuzev, {"update", "--path"},
            "--path needs a value")),
    [](const auto& param) { return std::string(param.param.what); });

// ---------------------------------------------------------------------------------------------
// The table

TEST(CommandTable, EveryNameARowUsesIsARowAndEveryOptionIsTakenBySomeCommand) {
  // Gathers the option names met in the commands' rows, so that the second loop can find an option
  // no command takes.
  std::set<std::string_view> taken;
  for (const cli::CommandRow& command : cli::CommandRows()) {
    for (std::string_view name : command.options) {
      // Rows refer to options by their text, so a misspelt name compiles and shows only here, as a
      // null row.
      EXPECT_NE(cli::OptionNamed(name), nullptr) << command.name << " takes " << name;
      taken.insert(name);
    }
    // The two fields go together: a row that needs an ability must say what to report when it is
    // lacking, and a row that needs none must leave that text empty.
    EXPECT_EQ(command.needs == nullptr, command.lacking.empty()) << command.name;
    EXPECT_FALSE(command.summary.empty() || command.details.empty()) << command.name;
  }
  for (const cli::OptionRow& option : cli::OptionRows()) {
    // A set holds a name once however many commands take it, so the count is 1 when taken and 0
    // when not.
    EXPECT_EQ(taken.count(option.name), 1u) << option.name << " is taken by no command";
    EXPECT_EQ(option.needs == nullptr, option.lacking.empty()) << option.name;
    EXPECT_NE(option.read, nullptr) << option.name;
    // The name of the value is filled in exactly when the option can have one, be it required or
    // optional.
    EXPECT_EQ(option.value == cli::OptionValue::None, option.valueName.empty()) << option.name;
  }
  for (const cli::Conflict& c : cli::Conflicts()) {
    EXPECT_NE(cli::OptionNamed(c.first), nullptr) << c.first;
    EXPECT_NE(cli::OptionNamed(c.second), nullptr) << c.second;
  }
}

// Each conflict of the table refuses its pair, whichever comes first.
TEST(CommandTable, EveryConflictIsRefusedInEitherOrder) {
  for (const cli::Conflict& c : cli::Conflicts()) {
    // Ends up as the last command that takes both options. Which one it is does not matter, as
    // long as the pair can be given together.
    const cli::CommandRow* both = nullptr;
    for (const cli::CommandRow& command : cli::CommandRows()) {
      const auto& names = command.options;
      if (std::find(names.begin(), names.end(), c.first) != names.end() &&
          std::find(names.begin(), names.end(), c.second) != names.end())
        both = &command;
    }
    // Has to be an assertion that ends the test, since both is dereferenced below. It also catches
    // a conflict that could never arise.
    ASSERT_NE(both, nullptr) << c.first << " and " << c.second << " meet in no command";
    // Gives an option in a form that parses: '=1' where a value is required, the bare name
    // otherwise. A conflict between options that do not accept 1 would need another value here.
    const auto form = [](std::string_view name) {
      const cli::OptionRow& o = *cli::OptionNamed(name);
      return std::string(name) + (o.value == cli::OptionValue::Required ? "=1" : "");
    };
    for (const bool swapped : {false, true}) {
      // The command comes first and then the pair, once in the table's order and once reversed, so
      // the parser cannot depend on which option it met first.
      const std::vector<std::string> args{std::string(both->name),
                                          form(swapped ? c.second : c.first),
                                          form(swapped ? c.first : c.second)};
      // Both abilities are switched on so that neither option is refused for a lacking ability
      // before the conflict is looked at.
      const auto parsed = cli::ParseArguments(args, {.retries = true, .loads = true});
      EXPECT_FALSE(parsed.options) << args[1] << " " << args[2];
      EXPECT_EQ(parsed.error, c.why);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The help

std::vector<std::string> Lines(const std::string& text) {
  // The newline is dropped and a final one adds no line: "a\n\nb\n" gives "a", "" and "b", and an
  // empty text gives none.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The help of the whole program and of each of its commands.
std::vector<std::string> EveryHelp(Of program, int columns) {
  const cli::ProgramAbilities p = ProgramOf(program);
  // Without a command, HelpFor gives the help of the program as a whole.
  std::vector<std::string> texts{cli::HelpFor(p, std::nullopt, columns)};
  for (const cli::CommandRow* c : cli::CommandsOf(p.abilities))
    texts.push_back(cli::HelpFor(p, c->command, columns));
  return texts;
}

TEST(CliHelp, FitsTheTerminalAndBreaksNoOptionInTwo) {
  for (const Of program : {Of::Zuzev, Of::OrvexUpdate}) {
    for (const int columns : {40, 52, 80}) {
      for (const std::string& help : EveryHelp(program, columns)) {
        for (const std::string& line : Lines(help)) {
          // Counts bytes, which equal columns only as long as the help is plain ASCII.
          EXPECT_LE(line.size(), static_cast<std::size_t>(columns)) << line;
          // An option with its value stands in brackets in the synopsis. If '[--image FILE]' were
          // wrapped after '--image', the first line would have one opening bracket and no closing
          // one.
          EXPECT_EQ(std::count(line.begin(), line.end(), '['),
                    std::count(line.begin(), line.end(), ']'))
              << "an option broken over two lines: " << line;
          EXPECT_FALSE(line.ends_with(" ")) << "'" << line << "'";
        }
      }
    }
  }
}

TEST(CliHelp, NamesEveryCommandOptionAndExitCodeTheProgramHasAndNoOther) {
  for (const Of program : {Of::Zuzev, Of::OrvexUpdate}) {
    const cli::ProgramAbilities p = ProgramOf(program);
    // The searches below look for a phrase within one line, so the width is the widest one used
    // here.
    const std::string usage = cli::Usage(p, 80);
    for (const cli::CommandRow& c : cli::CommandRows()) {
      const bool has = cli::Has(p.abilities, c.needs);
      // Compared with has rather than merely expected, so that a command the program lacks must
      // also be absent from its usage.
      EXPECT_EQ(usage.find(std::string(p.command) + " " + std::string(c.name)) != std::string::npos,
                has)
          << c.name;
      if (!has) continue;
      const std::string own = cli::HelpFor(p, c.command, 80);
      for (const cli::OptionRow& o : cli::OptionRows()) {
        const auto& names = c.options;
        // Two conditions: the program has the ability the option needs, and this command's row
        // lists the option.
        const bool takes = cli::Has(p.abilities, o.needs) &&
                           std::find(names.begin(), names.end(), o.name) != names.end();
        // An optional value is printed in brackets directly after the name, so the bracket is
        // searched for too and a bare mention in running text does not count. For other options a
        // mention does count: a command's help must not name an option it does not take.
        EXPECT_EQ(own.find(std::string(o.name) +
                           (o.value == cli::OptionValue::Optional ? "[" : "")) != std::string::npos,
                  takes)
            << c.name << " " << o.name;
      }
    }
    // Code and meaning are searched for as one phrase with a single blank between them, so a
    // meaning too long for its line at 80 columns would not be found.
    for (const cli::ExitRow& e : cli::ExitRows())
      EXPECT_EQ(
          usage.find(std::to_string(e.code) + " " + std::string(e.meaning)) != std::string::npos,
          cli::Has(p.abilities, e.needs))
          << e.code;
  }
}

TEST(CliHelp, ANarrowTerminalGetsEachOptionsTextBelowIt) {
  // A short command of the test's own, so that the layout, not a maker's name, is what counts.
  cli::ProgramAbilities zuzev = ProgramOf(Of::Zuzev);
  zuzev.command = "up-cli";
  const std::string usage = cli::Usage(zuzev, 40);
  EXPECT_THAT(usage, HasSubstr("\n  --image FILE\n      the image to send"));
  // The line up to 'FILE]' has 30 characters. The next group has 23 and a blank before it, which
  // would make 54, over the 40 allowed, so the whole group moves to an indented line.
  EXPECT_THAT(usage, HasSubstr("\n  " + std::string(zuzev.command) +
                               " update [--image FILE]\n      [--serial S | --path P]"));
  // With room enough the text starts on the option's own line, in a column 21 characters in, as
  // against the indented line below it at 40.
  EXPECT_THAT(cli::Usage(ProgramOf(Of::Zuzev), 80),
              HasSubstr("\n  --image FILE       the image to send"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The manual pages and the documentation against the table

#if defined(CLI_ZUZEV_MAN_PAGE) || defined(CLI_ORVEXUPDATE_MAN_PAGE)

std::string Read(const std::filesystem::path& path) {
  // A file that cannot be opened yields an empty string, not an error. The manual tests then fail
  // because the sections they compare are empty.
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One section of a manual page, from its .SH line to the next.
std::vector<std::string> Section(const std::string& page, std::string_view name) {
  std::vector<std::string> lines;
  bool in = false;
  for (const std::string& line : Lines(page)) {
    // The heading must match to the character, so one with quotes or a trailing blank is not
    // recognised. The heading itself is left out, and an unknown name gives no lines.
    if (line.starts_with(".SH "))
      in = line == ".SH " + std::string(name);
    else if (in)
      lines.push_back(line);
  }
  return lines;
}

// A roff line as words: the macro, the font changes, the quotes and the brackets and bars of a
// synopsis taken out, the minus signs made hyphens.
std::vector<std::string> RoffWords(std::string line) {
  // Cuts the macro off up to the first blank. One that stands alone, such as '.br', leaves
  // nothing.
  if (line.starts_with("."))
    line = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' '));
  std::string plain;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Skips three characters, the backslash, the f and a one-letter font name: two here and one by
    // the loop. So '\fB\-\-image\fR' comes out as '--image'. A longer font name would leave its
    // rest in the text.
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'f') {
      i += 2;
    } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
      plain += '-';
      ++i;
    } else {
      plain += line[i];
    }
  }
  std::vector<std::string> words;
  // These become blanks instead of being removed, so that words joined by them come apart:
  // '--image=FILE' gives '--image' and 'FILE'.
  for (char& c : plain)
    if (c == '"' || c == '[' || c == ']' || c == '|' || c == '=' || c == ',') c = ' ';
  std::istringstream in(plain);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Puts the table's synopsis through the same RoffWords as the page, so both sides lose the same
// punctuation. The comparison is therefore of words and their order, not of brackets or bars.
std::vector<std::string> UnitWords(const std::vector<std::string>& form) {
  std::vector<std::string> words;
  for (const std::string& unit : form)
    for (std::string& w : RoffWords(unit)) words.push_back(std::move(w));
  return words;
}

// The first word after each .TP of a section: what it describes.
std::set<std::string> Described(const std::vector<std::string>& section, bool optionName) {
  std::set<std::string> names;
  // Adding to i instead of subtracting from the size keeps an empty section from wrapping around,
  // and it ends before a .TP that has no line after it.
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] != ".TP") continue;
    for (const std::string& w : RoffWords(section[i + 1])) {
      // For options, words before the first long name are passed over: a line '\-q, \-\-quiet'
      // describes '--quiet'. Otherwise the first word is taken, whatever it is.
      if (!optionName || w.starts_with("--")) {
        names.insert(w);
        break;
      }
    }
  }
  return names;
}

std::vector<std::pair<Of, std::filesystem::path>> ManPages() {
  // Holds a page for each path the build defines; one is enough for the tests below to run on that
  // program alone.
  std::vector<std::pair<Of, std::filesystem::path>> pages;
#ifdef CLI_ZUZEV_MAN_PAGE
  pages.emplace_back(Of::Zuzev, CLI_ZUZEV_MAN_PAGE);
#endif
#ifdef CLI_ORVEXUPDATE_MAN_PAGE
  pages.emplace_back(Of::OrvexUpdate, CLI_ORVEXUPDATE_MAN_PAGE);
#endif
  return pages;
}

TEST(CliManual, TheSynopsisIsTheTables) {
  for (const auto& [program, path] : ManPages()) {
    // Starts with one empty form for the words before the first '.br'. Each '.br' opens another,
    // so one at the very end would leave an empty form that the table does not have.
    std::vector<std::vector<std::string>> forms{{}};
    for (const std::string& line : Section(Read(path), "SYNOPSIS")) {
      if (line == ".br") {
        forms.emplace_back();
        continue;
      }
      for (std::string& w : RoffWords(line)) forms.back().push_back(std::move(w));
    }
    std::vector<std::vector<std::string>> table;
    // Lists are compared, not sets, so the page must give the forms in the table's order.
    for (const auto& form : cli::Synopsis(ProgramOf(program))) table.push_back(UnitWords(form));
    EXPECT_EQ(forms, table) << path;
  }
}

TEST(CliManual, DescribesEveryCommandOptionAndExitCodeOfTheTableAndNoOther) {
  for (const auto& [program, path] : ManPages()) {
    const cli::ProgramAbilities p = ProgramOf(program);
    const std::string page = Read(path);
    std::set<std::string> commands;
    for (const cli::CommandRow* c : cli::CommandsOf(p.abilities))
      commands.insert(std::string(c->name));
    // Sets compared for equality fail in both directions: for a command the page forgets and for
    // one it describes beyond the program's own.
    EXPECT_EQ(Described(Section(page, "COMMANDS"), false), commands) << path;
    std::set<std::string> options;
    for (const cli::OptionRow& o : cli::OptionRows())
      if (cli::Has(p.abilities, o.needs)) options.insert(std::string(o.name));
    EXPECT_EQ(Described(Section(page, "OPTIONS"), true), options) << path;
    std::set<std::string> codes;
    for (const int code : cli::ExitCodesOf(p.abilities)) codes.insert(std::to_string(code));
    EXPECT_EQ(Described(Section(page, "EXIT STATUS"), false), codes) << path;
  }
}

#endif

TEST(CliDocs, TheConsolePageNamesEveryCommandOptionAndExitCode) {
  // Built in a lambda called on the spot so that page can be const. Read is not used because it is
  // compiled only when there is a manual page.
  const std::string page = [] {
    std::ifstream in(CLI_DOCS_PAGE);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  // Stops here if the page is missing or empty, instead of failing once for each row below.
  ASSERT_FALSE(page.empty()) << CLI_DOCS_PAGE;
  // Only the opening backtick is asked for, so a command followed by its options in the same code
  // span counts. No ability is checked: this one page covers the rows of both programs.
  for (const cli::CommandRow& c : cli::CommandRows())
    EXPECT_THAT(page, HasSubstr("`" + std::string(c.name))) << c.name;
  for (const cli::OptionRow& o : cli::OptionRows())
    EXPECT_THAT(page, HasSubstr(std::string(o.name))) << o.name;
  // The bars make it a table cell of its own, so that 1 is not found inside 10.
  for (const cli::ExitRow& e : cli::ExitRows())
    EXPECT_THAT(page, HasSubstr("| " + std::to_string(e.code) + " |")) << e.code;
}

// ---------------------------------------------------------------------------------------------
// The bash completion, run by bash on the built programs

#if defined(CLI_ZUZEV_COMPLETION) || defined(CLI_ORVEXUPDATE_COMPLETION)

struct Completion {
  Of program;
  // Sourced by bash; it has to register a completion function for the program's command name.
  std::filesystem::path script;
  // Stands as the first word of the line being completed.
  std::filesystem::path binary;
};

std::vector<Completion> Completions() {
  std::vector<Completion> found;
#ifdef CLI_ZUZEV_COMPLETION
  found.push_back({Of::Zuzev, CLI_ZUZEV_COMPLETION, CLI_ZUZEV_PROGRAM});
#endif
#ifdef CLI_ORVEXUPDATE_COMPLETION
  found.push_back({Of::OrvexUpdate, CLI_ORVEXUPDATE_COMPLETION, CLI_ORVEXUPDATE_PROGRAM});
#endif
  return found;
}

// Inside single quotes the shell expands nothing. A quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. An empty text becomes '', so an empty
// word still arrives as an argument.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What bash offers for the last of the words (the program first), run in the folder given.
std::set<std::string> Offered(const Completion& c, std::vector<std::string> words,
                              const std::filesystem::path& folder) {
  // Does by hand what bash does on Tab: sources the script, reads the registered function's name
  // from 'complete -p', fills COMP_WORDS and COMP_CWORD, calls the function and prints COMPREPLY.
  // The program is word 0, so the number of the other words is the index of the last: for {"help",
  // ""} that is 2. The startup files are kept out so that a user's own completions do not
  // interfere.
  const std::string command(ProgramOf(c.program).command);
  std::string line = "cd " + Quoted(folder.string()) + " && bash --norc --noprofile -c " +
                     Quoted(
                         "source \"$1\" || exit 1; "
                         "f=$(complete -p \"$2\" | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p'); "
                         "shift 2; COMP_CWORD=$1; shift; COMP_WORDS=(\"$@\"); \"$f\"; "
                         "printf '%s\\n' \"${COMPREPLY[@]}\"") +
                     " bash " + Quoted(c.script.string()) + " " + Quoted(command) + " " +
                     std::to_string(words.size()) + " " + Quoted(c.binary.string());
  for (const std::string& w : words) line += " " + Quoted(w);
  std::set<std::string> offered;
  FILE* out = ::popen(line.c_str(), "r");
  // A shell that could not be started gives the same empty set as a completion that offers
  // nothing.
  if (out == nullptr) return offered;
  std::string text;
  // The size sets no limit on a line, since longer ones are read in pieces and joined before being
  // split.
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
  ::pclose(out);
  // With nothing to offer, printf still writes one empty line; dropping it makes the result an
  // empty set.
  for (const std::string& l : Lines(text))
    if (!l.empty()) offered.insert(l);
  return offered;
}

TEST(CliCompletion, OffersTheCommandsAndEachCommandsOptionsAsTheTableHasThem) {
  // A folder of the test's own, so that no file name from the directory the tests run in can turn
  // up among the offers.
  const testing_support::TempFolder folder;
  for (const Completion& c : Completions()) {
    const cli::ProgramAbilities p = ProgramOf(c.program);
    std::set<std::string> commands;
    for (const cli::CommandRow* row : cli::CommandsOf(p.abilities))
      commands.insert(std::string(row->name));
    // The empty word is the one being completed: the cursor stands after the program's name and a
    // blank.
    EXPECT_EQ(Offered(c, {""}, folder.Path()), commands);
    EXPECT_EQ(Offered(c, {"help", ""}, folder.Path()), commands);
    // Before a command the options of the whole program are offered, and help and version with
    // them; after a command only help is added to its own.
    std::set<std::string> every{std::string(cli::kHelpOption), std::string(cli::kVersionOption)};
    for (const cli::OptionRow& o : cli::OptionRows())
      if (cli::Has(p.abilities, o.needs)) every.insert(std::string(o.name));
    EXPECT_EQ(Offered(c, {"-"}, folder.Path()), every);
    for (const cli::CommandRow* row : cli::CommandsOf(p.abilities)) {
      std::set<std::string> options;
      for (const cli::OptionRow* o : cli::OptionsOf(p.abilities, *row))
        options.insert(std::string(o->name));
      // A command without options is left out, so nothing is laid down here about what it offers.
      if (options.empty()) continue;
      options.insert(std::string(cli::kHelpOption));
      const std::string name(row->name);
      EXPECT_EQ(Offered(c, {name, "--"}, folder.Path()), options) << name;
      // The command after an option and its value is found all the same.
      EXPECT_EQ(Offered(c, {"--serial", "list", name, "--"}, folder.Path()), options) << name;
    }
  }
}

TEST(CliCompletion, AnImageIsAFileOfTheFolderAndOtherValuesAreLeftToTheUser) {
  const testing_support::TempFolder folder;
  folder.WriteImage("a.bin", 40);
  for (const Completion& c : Completions()) {
    EXPECT_EQ(Offered(c, {"update", "--image", ""}, folder.Path()), std::set<std::string>{"a.bin"});
    // Bash treats the equals sign as a word of its own when it splits a line, so '--image=a'
    // reaches the function as three words.
    EXPECT_EQ(Offered(c, {"update", "--image", "=", "a"}, folder.Path()),
              std::set<std::string>{"a.bin"});
    // The folder does hold a file, so an empty set shows that file names are not offered for a
    // serial number.
    EXPECT_EQ(Offered(c, {"update", "--serial", ""}, folder.Path()), std::set<std::string>{});
    EXPECT_EQ(Offered(c, {"update", ""}, folder.Path()), std::set<std::string>{});
  }
}

#endif
