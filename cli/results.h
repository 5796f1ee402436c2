// How a run of a console program ends: the documented exit codes, and for each outcome of a
// sequence its exit code, its stable name in the JSON lines and its words.
#pragma once

#include <string>
#include <string_view>

#include "update_protocol/firmware_image.h"

namespace cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitNoDevice = 2;  // none found, or several and none chosen
inline constexpr int kExitImage = 3;
inline constexpr int kExitDevice = 4;
inline constexpr int kExitAttempts = 5;
// The run was done, but some of what it said could not be written: the device is updated, the
// record of it is not whole. Any other end keeps its own code, which says more.
inline constexpr int kExitOutputLost = 7;
inline constexpr int kExitInterrupted = 130;

struct RunResult {
  int exitCode = kExitDone;
  std::string_view name;  // "done", "report_rejected", ...
  std::string message;
};

RunResult ResultOf(update_protocol::TransferOutcome outcome);

// The ends a console program has beyond a sequence's outcomes.
RunResult Ambiguous();
RunResult NotVerified();

}  // namespace cli
