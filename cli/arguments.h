// The console programs' command line: one command and its options, or one line that says
// what is wrong with it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cli {

enum class Command { Help, Version, List, Update, Load };

inline constexpr int kDefaultAttempts = 10;
inline constexpr std::uint64_t kDefaultTimeoutMs = 60'000;
inline constexpr std::uint64_t kLargestTimeoutS = 86'400;
inline constexpr int kLargestAttempts = 1'000'000;

struct Options {
  Command command = Command::Help;
  bool json = false;
  std::optional<std::string> image;  // UTF-8
  std::optional<std::string> serial;
  std::optional<std::string> path;
  int attempts = kDefaultAttempts;  // 0: without limit
  std::uint64_t timeoutMs = kDefaultTimeoutMs;
  bool verify = true;
  bool repeat = false;
};

// What the program can do beyond the commands every one has.
struct Abilities {
  bool retries = false;  // update --attempts
  bool loads = false;    // load
};

struct ParsedArguments {
  std::optional<Options> options;
  std::string error;  // when there are no options: what was wrong, in one line
};

// The arguments after the program's name, as UTF-8.
ParsedArguments ParseArguments(std::span<const std::string> args, const Abilities& abilities);

}  // namespace cli
