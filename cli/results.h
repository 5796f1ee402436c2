// How a run of a console program ends: the documented exit codes, for each end its stable
// name in the JSON lines and its words, and what can truly be said of the device afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update_protocol/outcome.h"

namespace cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitNoDevice = 2;  // none found, or several and none chosen
inline constexpr int kExitImage = 3;
inline constexpr int kExitDevice = 4;
inline constexpr int kExitAttempts = 5;
inline constexpr int kExitNoAccess = 6;  // a device is there, but the user may not open it
// The run was done, but some of what it said could not be written: the device is updated, the
// record of it is not whole. Any other end keeps its own code, which says more.
inline constexpr int kExitOutputLost = 7;
inline constexpr int kExitInterrupted = 130;

// What was actually sent to one device and seen of it: the only ground for a statement about
// the device.
struct RunFacts {
  bool entryReportSent = false;      // told to restart into its bootloader
  bool entryReportRefused = false;   // and it said no
  bool startedInBootloader = false;  // load: it was in its bootloader before anything was sent
  std::int32_t recordsSent = 0;      // data reports of the last attempt that went out
  std::int32_t recordsTaken = 0;     // of those, the ones the device accepted
  std::int32_t recordsTotal = 0;     // the image's records
  bool backInApplication = false;    // found again under an application ID after the transfer
  bool notVerified = false;          // every record taken, and nobody looked afterwards
};

// The device as the facts leave it.
struct DeviceState {
  bool mayBeInBootloader = false;
  std::string words;  // "the device is as it was", ...
};

// The one place that says what the facts mean for the device. `finishWith` is the command
// that finishes an update cut short.
DeviceState StateOf(const RunFacts& facts, std::string_view finishWith);

struct RunResult {
  int exitCode = kExitDone;
  std::string_view name;  // "done", "report_rejected", ...
  std::string message;
  // What can be said of the device, where the run got as far as a device.
  std::optional<DeviceState> device;
  std::optional<std::string> finishWith;  // when the device may be left in its bootloader
};

RunResult ResultOf(update_protocol::TransferOutcome outcome);

// The ends a console program has beyond a sequence's outcomes.
RunResult Ambiguous();
RunResult NotVerified();
RunResult BackInBootloader();
RunResult DeviceNotBack();
RunResult AttemptsExhausted();
RunResult Interrupted();
RunResult NoAccess(std::string message);
// A single pass whose device did not take every record it was sent: it refused some, or
// (`wentAway`) was gone.
RunResult RecordsNotTaken(std::int32_t taken, std::int32_t total, bool wentAway);
// A report that failed because the device was gone.
RunResult DeviceWentAway();
RunResult NotInBootloader(std::string_view updateCommand);
RunResult AlreadyInBootloader();
RunResult EntryReportRefused();

// The result with what the facts say of the device attached.
RunResult WithDevice(RunResult result, const RunFacts& facts, std::string_view finishWith);

}  // namespace cli
