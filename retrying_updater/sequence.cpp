#include "retrying_updater/sequence.h"

#include <array>

#include "device_settings.h"
#include "program_settings.h"

namespace orvex {
namespace {

using update_protocol::Command;
using update_protocol::TransferOutcome;
using update_protocol::UpdateSession;

constexpr hid::DWORD kFirstSearchDelayMs = 100;
constexpr hid::DWORD kPauseStepMs = 1000;
constexpr int kPauseEventPasses = 5;

constexpr std::array<std::uint16_t, 1> kProductIds{device_settings::kPidB2};

// Sends the entry report and waits, with events let through, until the device is back.
TransferOutcome SwitchToBootloader(UpdateSession& session) {
  session.View().ShowStatus(kCaptionSwitching);
  session.SendBootloaderEntryReport();
  session.Link().ClosePair();
  session.Sleep(kFirstSearchDelayMs);
  if (session.Search().IsTrue()) return TransferOutcome::Done;
  return update_protocol::WaitForDevice(session);
}

// Six one-second sleeps with events let through between them.
bool PauseWhileDeviceSettles(UpdateSession& session) {
  session.View().Pausing((kPauseEventPasses + 1) * kPauseStepMs);
  for (int i = 0; i < kPauseEventPasses; ++i) {
    session.Sleep(kPauseStepMs);
    if (!session.LetEventsThrough()) return false;
  }
  session.Sleep(kPauseStepMs);
  return true;
}

// Every attempt sends the same snapshot, whatever happened to the file meanwhile.
TransferOutcome TransferUntilDone(UpdateSession& session,
                                  const update_protocol::FirmwareImage& image) {
  for (bool success = false; !success;) {
    session.Link().ClosePair();
    session.Link().DeviceFound = device_link::Flag16::False();
    if (const TransferOutcome back = update_protocol::WaitForDevice(session);
        back != TransferOutcome::Done)
      return back;
    const update_protocol::SendFlashResult attempt = update_protocol::SendFlashData(session, image);
    success = attempt.Flag().IsSet();
    session.Link().ClosePair();
    if (!session.View().StillWanted() || attempt.outcome == TransferOutcome::Stopped)
      return TransferOutcome::Stopped;
    // An attempt that can never succeed is not repeated: the button says why.
    if (update_protocol::IsPermanent(attempt.outcome)) {
      session.ShowProblem(attempt.outcome);
      return attempt.outcome;
    }
    if (!success && !session.View().RepeatAfter(attempt.outcome)) return TransferOutcome::Stopped;
  }
  session.View().Finish();
  return TransferOutcome::Done;
}

}  // namespace

const update_protocol::ProgramSettings& Settings() {
  static const update_protocol::ProgramSettings settings{
      .name = "OrvexUpdate",
      .matchRule = {.compareVendor = false,
                    .vendorId = 0,
                    .productIds = kProductIds,
                    .requireAttributesResult = true},
      .identity = {.clearWhenAbsent = true},
      .imageFileName = program_settings::kOrvexUpdateImageFileName,
      .dataLeadByte = 0x40,
      .entryGuard = device_settings::kOrvexUpdateEntryGuard,
      .entryBufferBytes = 1001,
      .dataBufferBytes = 101,
  };
  return settings;
}

TransferOutcome UpgradeSequence(UpdateSession& session) {
  const UpdateSession::Run run(session, Command::Upgrade);
  if (run.Refusal() != TransferOutcome::Done) return run.Refusal();
  session.View().LockUpgrade();
  if (const TransferOutcome back = SwitchToBootloader(session); back != TransferOutcome::Done)
    return back;
  if (!PauseWhileDeviceSettles(session)) return TransferOutcome::Stopped;
  return TransferUntilDone(session, run.Image());
}

}  // namespace orvex
