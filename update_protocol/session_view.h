// What a person sees of an update session, and how they end it. The session tells its view
// what a person should see (the status, the progress as records sent of records total, a
// problem with its outcome, the device's identity, busy begin and end) and asks it, at every
// pass over what the person did meanwhile, whether to go on. The windows' adapter turns this
// into the window calls the programs have always made; the console programs implement it
// directly.
#pragma once

#include <cstdint>
#include <string_view>

#include "device_link/identity_panel.h"
#include "update_protocol/outcome.h"

namespace update_protocol {

// Which of the program's commands a run carries out: a window shows a run's problem on the
// button that was clicked.
enum class Command { Upgrade, LoadFirmware };

class SessionView : public device_link::IdentityView {
 public:
  // A step of the run, in the words of the window's upgrade button ("Please wait...").
  virtual void ShowStatus(std::string_view text) = 0;
  // No other update can be started from now on: the window disables its upgrade button.
  virtual void LockUpgrade() = 0;

  // The transfer's progress: shown empty, then `sent` records of the counting pass's
  // `recordCount` (which holds the short read that ends the count), then emptied again.
  virtual void ShowProgressStart() = 0;
  virtual void ShowProgress(std::int32_t sent, std::int16_t recordCount) = 0;
  virtual void ClearProgress() = 0;

  // Why the run cannot start or cannot go on; ProblemCaption gives the words, where there are
  // any.
  virtual void ShowProblem(Command command, TransferOutcome outcome) = 0;

  // One pass over what the person did meanwhile; false once they have ended the run (the
  // window closed), and then nothing more is searched for or sent.
  virtual bool PassEvents() = 0;
  // Whether the person still wants the run, asked without a pass.
  virtual bool StillWanted() const = 0;
  // Before each sleep of a wait for the device, with what that wait has slept so far: false
  // ends the wait. A window waits as long as it takes.
  virtual bool KeepWaiting(std::uint64_t sleptMs) = 0;
  // After a failed attempt that may pass: whether another starts. A window never gives up.
  virtual bool RepeatAfter(TransferOutcome failedAttempt) = 0;

  // From BeginBusy to EndBusy the run must not be cut short: `reason` is what the system shows
  // when a logoff or shutdown waits for it.
  virtual void BeginBusy(std::string_view reason) = 0;
  virtual void EndBusy() = 0;

  // Steps a window shows nothing of.
  virtual void EntryReportSent() {}
  virtual void WaitingForDevice() {}
  // A pause of the sequence's own, with events let through, while the device settles.
  virtual void Pausing(std::uint32_t /*milliseconds*/) {}

  // The update is done: the window closes.
  virtual void Finish() = 0;
};

}  // namespace update_protocol
