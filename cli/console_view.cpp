#include "cli/console_view.h"

namespace cli {

hid::Result AnswerCount::HidD_SetFeature(hid::HANDLE device, void* report, hid::ULONG length) {
  const hid::Result result = ForwardingHidApi::HidD_SetFeature(device, report, length);
  if (!transferring_) {
    entryRefused_ = result == 0;
    return result;
  }
  ++sent_;
  if (result != 0) {
    ++taken_;
  } else if (GetLastError() == hid::kErrorDeviceNotConnected) {
    wentAway_ = true;
  }
  return result;
}

void ConsoleView::ShowStatus(std::string_view text) {
  waitSaid_ = false;
  reporter_.Status(text);
}

void ConsoleView::WaitingForDevice() {
  countdownShownS_ = 0;
  if (waitSaid_) return;
  waitSaid_ = true;
  reporter_.WaitingForDevice();
}

void ConsoleView::Pausing(std::uint32_t milliseconds) {
  waitSaid_ = false;
  reporter_.Pausing(milliseconds);
}

void ConsoleView::ShowProgressStart() {
  waitSaid_ = false;
  sent_ = 0;
  transferPaths_.insert(link_.DevicePath);
  answers_.StartTransfer();
}

void ConsoleView::ShowProgress(std::int32_t sent, std::int16_t recordCount) {
  sent_ = sent;
  reporter_.Progress(sent, recordCount);
}

void ConsoleView::ShowProblem(update_protocol::Command /*command*/,
                              update_protocol::TransferOutcome outcome) {
  const std::string_view caption = update_protocol::ProblemCaption(outcome);
  if (!caption.empty()) reporter_.Status(caption);
}

bool ConsoleView::StillWanted() const {
  if (end_ != ConsoleEnd::None) return false;
  if (!console_.Interrupt().Requested()) return true;
  end_ = ConsoleEnd::Interrupted;
  return false;
}

bool ConsoleView::KeepWaiting(std::uint64_t sleptMs) {
  if (!StillWanted()) return false;
  if (sleptMs >= options_.timeoutMs) {
    end_ = ConsoleEnd::TimedOut;
    return false;
  }
  // A whole second more waited: the countdown, where it is drawn.
  if (sleptMs / 1000 > countdownShownS_) {
    countdownShownS_ = sleptMs / 1000;
    reporter_.WaitCountdown((options_.timeoutMs - sleptMs + 999) / 1000);
  }
  return true;
}

bool ConsoleView::RepeatAfter(update_protocol::TransferOutcome failedAttempt) {
  ++failedAttempts_;
  waitSaid_ = false;
  reporter_.AttemptFailed(failedAttempts_, failedAttempt, answers_.WentAway());
  if (options_.attempts == 0 || failedAttempts_ < options_.attempts) return StillWanted();
  end_ = ConsoleEnd::AttemptsExhausted;
  return false;
}

void ConsoleView::EntryReportSent() {
  entrySent_ = true;
  waitSaid_ = false;
  // From here on the device is followed through its restart: only its bootloader is taken for
  // it, so a refused entry report leaves it alone.
  choice_.Restarted();
  if (answers_.EntryRefused())
    reporter_.Note("the device refused the entry report: it stays in its application");
  else
    reporter_.EntryReportSent();
}

}  // namespace cli
