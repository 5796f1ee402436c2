// The console as an update session's view: the sequence's captions and progress go to the
// reporter, its waits and attempts are bounded by the command line, Ctrl+C ends it between two
// reports, and what the device answered is counted where the sequence does not look.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/reporter.h"
#include "device_link/device_list.h"
#include "device_link/forwarding_hid_api.h"
#include "update_protocol/session_view.h"

namespace cli {

// Counts the answers to the data reports of the transfer under way, in front of the console's
// platform.
class AnswerCount final : public hid::ForwardingHidApi {
 public:
  using ForwardingHidApi::ForwardingHidApi;
  // A transfer begins: from here on every report is a record; what came before it (the entry
  // report, an earlier attempt) is not counted.
  void StartTransfer() {
    transferring_ = true;
    sent_ = taken_ = 0;
    wentAway_ = false;
  }
  hid::Result HidD_SetFeature(hid::HANDLE device, void* report, hid::ULONG length) override;
  std::int32_t Sent() const { return sent_; }
  std::int32_t Taken() const { return taken_; }
  // Whether a report of this transfer failed because the device was gone, not refused.
  bool WentAway() const { return wentAway_; }
  // Whether the last report before any transfer (the entry report) was refused.
  bool EntryRefused() const { return entryRefused_; }

 private:
  bool transferring_ = false;
  std::int32_t sent_ = 0;
  std::int32_t taken_ = 0;
  bool wentAway_ = false;
  bool entryRefused_ = false;
};

// Why the console ended a run, when it did.
enum class ConsoleEnd { None, Interrupted, TimedOut, AttemptsExhausted };

class ConsoleView final : public update_protocol::SessionView {
 public:
  ConsoleView(Reporter& reporter, Console& console, const Options& options,
              device_link::ChosenDevice& choice, AnswerCount& answers,
              const device_link::DeviceLink& link)
      : reporter_(reporter),
        console_(console),
        options_(options),
        choice_(choice),
        answers_(answers),
        link_(link) {}

  ConsoleEnd End() const { return end_; }
  // The paths the device was streamed to: where it shows in its bootloader.
  const std::set<std::string>& TransferPaths() const { return transferPaths_; }
  bool EntryReportWasSent() const { return entrySent_; }
  std::int32_t RecordsShown() const { return sent_; }

  // update_protocol::SessionView
  // The console lists a device itself, with every string made safe to print.
  void ShowIdentityField(device_link::IdentityField, std::string_view) override {}
  void ShowStatus(std::string_view text) override;
  void LockUpgrade() override {}
  void ShowProgressStart() override;
  void ShowProgress(std::int32_t sent, std::int16_t recordCount) override;
  void ClearProgress() override {}
  void ShowProblem(update_protocol::Command command,
                   update_protocol::TransferOutcome outcome) override;
  bool PassEvents() override { return StillWanted(); }
  bool StillWanted() const override;
  bool KeepWaiting(std::uint64_t sleptMs) override;
  bool RepeatAfter(update_protocol::TransferOutcome failedAttempt) override;
  void BeginBusy(std::string_view reason) override { console_.BeginBusy(reason); }
  void EndBusy() override { console_.EndBusy(); }
  void EntryReportSent() override;
  void WaitingForDevice() override;
  void Pausing(std::uint32_t milliseconds) override;
  void Finish() override {}

 private:
  Reporter& reporter_;
  Console& console_;
  const Options& options_;
  device_link::ChosenDevice& choice_;
  AnswerCount& answers_;
  const device_link::DeviceLink& link_;
  std::set<std::string> transferPaths_;
  mutable ConsoleEnd end_ = ConsoleEnd::None;
  bool entrySent_ = false;
  std::int32_t sent_ = 0;
  int failedAttempts_ = 0;
  // A wait is said once, however often the sequence asks for the device again before
  // anything else happens, and counts down on a terminal.
  bool waitSaid_ = false;
  std::uint64_t countdownShownS_ = 0;
};

}  // namespace cli
