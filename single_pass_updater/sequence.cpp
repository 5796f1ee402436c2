/*
 * Restarts a device into its bootloader and streams one image to it, or streams straight away to a
 * device already found. Both commands open an UpdateSession::Run first and go no further when it
 * carries a refusal; the same run then supplies the image. The upgrade sends the entry report,
 * closes the handle pair and looks again every 500 ms before its single transfer. Problems are
 * shown to the user and the outcome is returned as well.
 */
#include "single_pass_updater/sequence.h"

#include <array>

#include "device_settings.h"
#include "program_settings.h"

namespace zuzev {
namespace {

using update_protocol::Command;
using update_protocol::TransferOutcome;
using update_protocol::UpdateSession;

constexpr hid::DWORD kSearchIntervalMs = 500;

// Application (group A) and bootloader (group B) product IDs of the family, one vendor.
constexpr std::array<std::uint16_t, 5> kProductIds{device_settings::kPidA1, device_settings::kPidA2,
                                                   device_settings::kPidB1, device_settings::kPidB2,
                                                   device_settings::kPidB3};

// Whatever stops the transfer is said where the user clicked.
TransferOutcome Reported(UpdateSession& session, TransferOutcome outcome) {
  // Stopped is left out along with Done: a transfer that was stopped returns quietly, with no
  // problem shown.
  if (outcome != TransferOutcome::Done && outcome != TransferOutcome::Stopped)
    session.ShowProblem(outcome);
  return outcome;
}

}  // namespace

const update_protocol::ProgramSettings& Settings() {
  static const update_protocol::ProgramSettings settings{
      .name = "Zuzev",
      .matchRule = {.compareVendor = true,
                    .vendorId = device_settings::kVendorId,
                    .productIds = kProductIds,
                    .requireAttributesResult = false},
      .identity = {.clearWhenAbsent = false},
      .imageFileName = program_settings::kZuzevImageFileName,
      .dataLeadByte = 0x00,
      .entryGuard = device_settings::kZuzevEntryGuard,
      .entryBufferBytes = 0,
      .dataBufferBytes = 0,
  };
  return settings;
}

TransferOutcome UpgradeSequence(UpdateSession& session) {
  const UpdateSession::Run run(session, Command::Upgrade);
  // Done here means that nothing refused the run, not that a transfer has finished.
  if (run.Refusal() != TransferOutcome::Done) return run.Refusal();
  session.View().ShowStatus(kCaptionPleaseWait);
  session.View().LockUpgrade();
  session.SendBootloaderEntryReport();
  // The pair was opened before the restart, so it is given up before the search looks for the
  // device again.
  session.Link().ClosePair();
  // No events pass here: the window stays frozen until the device is back, under any
  // accepted ID.
  if (session.WaitForDevice(
          {.intervalMs = kSearchIntervalMs, .looksFirst = false}, UpdateSession::Events::Frozen,
          [&session] { return session.Search().IsTrue(); }) != TransferOutcome::Done)
    return TransferOutcome::Stopped;
  return Reported(session, update_protocol::FirmwareTransfer(session, run.Image()));
}

TransferOutcome LoadFirmware(UpdateSession& session) {
  const UpdateSession::Run run(session, Command::LoadFirmware);
  if (run.Refusal() != TransferOutcome::Done) return run.Refusal();
  return Reported(session, update_protocol::FirmwareTransfer(session, run.Image()));
}

}  // namespace zuzev
