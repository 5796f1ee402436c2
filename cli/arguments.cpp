#include "cli/arguments.h"

#include <algorithm>
#include <set>
#include <vector>

#include "cli/command_table.h"

namespace cli {
namespace {

// One argument as the table reads it. Options come before or after the command, in any order;
// a value follows its option as the next argument or after '='.
struct Token {
  enum class Kind { Option, Help, Version, Unknown, Word };
  Kind kind = Kind::Word;
  std::string text;  // the option's name as given, or the word
  const OptionRow* option = nullptr;
  std::optional<std::string> value;
  std::string error;  // what is wrong with it on its own
};

Token OptionToken(const OptionRow& row, std::string text) {
  return {Token::Kind::Option, std::move(text), &row, std::nullopt, {}};
}

std::vector<Token> Tokens(std::span<const std::string> args) {
  std::vector<Token> tokens;
  bool onlyWords = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyWords || arg.size() < 2 || arg[0] != '-') {
      tokens.push_back({Token::Kind::Word, arg});
      continue;
    }
    if (arg == "--") {
      onlyWords = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const bool isLong = arg.starts_with("--");
    const std::string name = isLong ? arg.substr(0, equals) : arg;
    if (name == kHelpOption || name == std::string{'-', kHelpLetter}) {
      tokens.push_back({Token::Kind::Help, name});
      continue;
    }
    if (name == kVersionOption) {
      tokens.push_back({Token::Kind::Version, name});
      continue;
    }
    const OptionRow* row = isLong            ? OptionNamed(name)
                           : arg.size() == 2 ? OptionWithLetter(arg[1])
                                             : nullptr;
    if (row == nullptr) {
      tokens.push_back({Token::Kind::Unknown, name});
      continue;
    }
    Token token = OptionToken(*row, name);
    const bool joined = isLong && equals != std::string::npos;
    if (joined) token.value = arg.substr(equals + 1);
    switch (row->value) {
      case OptionValue::None:
        if (joined) token.error = name + " takes no value";
        break;
      case OptionValue::Required:
        if (joined) break;
        if (i + 1 < args.size())
          token.value = args[++i];
        else
          token.error = name + " needs a value";
        break;
      case OptionValue::Optional:
        break;  // only after '=': the next argument is never taken
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

ParsedArguments Wrong(std::string why) { return {std::nullopt, std::move(why)}; }

ParsedArguments HelpWith(std::optional<Command> command) {
  Options options;
  options.command = Command::Help;
  options.helpFor = command;
  return {options, {}};
}

// The command a word names, or why it names none this program has.
const CommandRow* CommandOf(std::string_view word, const Abilities& abilities, std::string& error) {
  const CommandRow* row = CommandNamed(word);
  if (row != nullptr && Has(abilities, row->needs)) return row;
  if (row != nullptr) {
    error = std::string(row->lacking);
    return nullptr;
  }
  std::vector<std::string_view> names;
  for (const CommandRow* c : CommandsOf(abilities)) names.push_back(c->name);
  const auto meant = Suggestion(word, names);
  error = "unknown command '" + std::string(word) + "'" +
          (meant ? " (did you mean '" + std::string(*meant) + "'?)" : " (try --help)");
  return nullptr;
}

std::string UnknownOption(const Token& token, const Abilities& abilities,
                          const CommandRow* command) {
  std::vector<std::string_view> names{kHelpOption};
  if (command != nullptr) {
    for (const OptionRow* o : OptionsOf(abilities, *command)) names.push_back(o->name);
  } else {
    for (const OptionRow& o : OptionRows())
      if (Has(abilities, o.needs)) names.push_back(o.name);
    names.push_back(kVersionOption);
  }
  const auto meant = Suggestion(token.text, names);
  return "unknown option '" + token.text + "'" +
         (meant ? " (did you mean '" + std::string(*meant) + "'?)" : " (try --help)");
}

bool Takes(const Abilities& abilities, const CommandRow& command, const OptionRow& option) {
  const auto options = OptionsOf(abilities, command);
  return std::find(options.begin(), options.end(), &option) != options.end();
}

// The options of one command, read in the order given.
ParsedArguments OptionsFor(const CommandRow& command, const std::vector<Token>& tokens,
                           const Abilities& abilities) {
  Options options;
  options.command = command.command;
  std::set<std::string_view> given;
  bool commandSeen = false;
  for (const Token& token : tokens) {
    switch (token.kind) {
      case Token::Kind::Word:
        if (!commandSeen) {
          commandSeen = true;
          continue;
        }
        return Wrong("'" + std::string(command.name) + "' takes no argument '" + token.text +
                     "' (try " + std::string(command.name) + " --help)");
      case Token::Kind::Version:
        return Wrong("'--version' takes nothing else");
      case Token::Kind::Unknown:
        return Wrong(UnknownOption(token, abilities, &command));
      case Token::Kind::Help:
        continue;  // never here: help goes first
      case Token::Kind::Option:
        break;
    }
    const OptionRow& option = *token.option;
    if (!Has(abilities, option.needs)) return Wrong(std::string(option.lacking));
    if (!Takes(abilities, command, option))
      return Wrong("'" + std::string(command.name) + "' takes no option '" + token.text +
                   "' (try " + std::string(command.name) + " --help)");
    if (!token.error.empty()) return Wrong(token.error);
    if (!given.insert(option.name).second && option.value != OptionValue::None)
      return Wrong(std::string(option.name) + " is given twice");
    std::optional<std::string_view> value;
    if (token.value) value = *token.value;
    if (std::string error = option.read(options, value); !error.empty())
      return Wrong(std::move(error));
  }
  for (const Conflict& c : Conflicts())
    if (given.count(c.first) > 0 && given.count(c.second) > 0) return Wrong(std::string(c.why));
  return {options, {}};
}

}  // namespace

ParsedArguments ParseArguments(std::span<const std::string> args, const Abilities& abilities) {
  const std::vector<Token> tokens = Tokens(args);
  const auto kindIs = [&](Token::Kind kind) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](const Token& t) { return t.kind == kind; });
  };
  std::vector<std::string> words;
  for (const Token& t : tokens)
    if (t.kind == Token::Kind::Word) words.push_back(t.text);

  if (words.empty()) {
    if (kindIs(Token::Kind::Help)) return HelpWith(std::nullopt);
    const auto unknown = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) {
      return t.kind == Token::Kind::Unknown;
    });
    if (unknown != tokens.end()) return Wrong(UnknownOption(*unknown, abilities, nullptr));
    if (kindIs(Token::Kind::Version)) {
      if (tokens.size() > 1) return Wrong("'--version' takes nothing else");
      Options options;
      options.command = Command::Version;
      return {options, {}};
    }
    return Wrong(args.empty() ? "no command given (try --help)"
                              : "no command given, only options (try --help)");
  }

  std::string error;
  const CommandRow* command = CommandOf(words[0], abilities, error);
  if (command == nullptr) {
    // An unknown option before the word may be what took it as its value: it goes first.
    const auto unknown = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) {
      return t.kind == Token::Kind::Unknown || t.kind == Token::Kind::Word;
    });
    if (unknown->kind == Token::Kind::Unknown)
      return Wrong(UnknownOption(*unknown, abilities, nullptr));
    return Wrong(error);
  }
  if (command->command == Command::Help) {
    if (words.size() > 2) return Wrong("'help' takes one command at most");
    const auto option = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) {
      return t.kind == Token::Kind::Option || t.kind == Token::Kind::Unknown ||
             t.kind == Token::Kind::Version;
    });
    if (option != tokens.end()) return Wrong("'help' takes no option '" + option->text + "'");
    if (words.size() == 1) return HelpWith(std::nullopt);
    const CommandRow* about = CommandOf(words[1], abilities, error);
    if (about == nullptr) return Wrong(error);
    return HelpWith(about->command == Command::Help ? std::nullopt : std::optional(about->command));
  }
  if (kindIs(Token::Kind::Help)) return HelpWith(command->command);
  return OptionsFor(*command, tokens, abilities);
}

}  // namespace cli
