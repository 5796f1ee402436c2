#include "retrying_updater/frm_main.h"

#include <array>

#include "device_link/identity_panel.h"
#include "device_settings.h"
#include "program_settings.h"
#include "updater_common/updater_window.h"

namespace orvex {
namespace {

using update_protocol::TransferOutcome;
using enum ui::ControlKind;

constexpr hid::DWORD kFirstSearchDelayMs = 100;
constexpr hid::DWORD kPauseStepMs = 1000;
constexpr int kPauseEventPasses = 5;

// The window below the identity panel: the bar in front of its track, the upgrade button and
// a "2. Load Firmware" that reaches below the client area and is never shown. Places and
// sizes in twips.
// clang-format off
constexpr std::array<ui::ControlRow, 4> kOwnRows{{
  // control       kind           caption              left   top  width height  font                  parent look
  {"Pic",          PictureBox,    "",                   180, 1920,  5055,   75, {},                    "",    updater::kBarLook},
  {"Picture1",     PictureBox,    "",                   120, 1860,  5175,  195, {},                    "",    {}},
  {"btnUpgradeFW", CommandButton, "Upgrade Firmware",   900, 2280,  3615,  495, updater::kButtonFont, "",    {}},
  {"Command2",     CommandButton, "2. Load Firmware",   120, 2940,  5175,  495, updater::kButtonFont, "",    {.visible = false}},
}};
// clang-format on
constexpr auto kRows = ui::JoinRows(device_link::identity::kPanelRows, kOwnRows);
constexpr ui::FormTable kTable{updater::kWindowTitle, 5415, 3015, kRows};

constexpr std::array<std::uint16_t, 1> kProductIds{device_settings::kPidB2};

}  // namespace

const update_protocol::ProgramSettings& Settings() {
  static const update_protocol::ProgramSettings settings{
      .name = "OrvexUpdate",
      .matchRule = {.compareVendor = false,
                    .vendorId = 0,
                    .productIds = kProductIds,
                    .requireAttributesResult = true},
      .identity = {.clearWhenAbsent = true},
      .imageFileName = "\\orvex.bin",
      .dataLeadByte = 0x40,
      .entryGuard = device_settings::kOrvexUpdateEntryGuard,
      .entryBufferBytes = 1001,
      .dataBufferBytes = 101,
      .upgradeButton = kUpgradeButton,
  };
  return settings;
}

updater::ProgramIdentity Identity() {
  return {"OrvexUpdate", "\\orvex.bin", program_settings::kOrvexUpdateDesktopId};
}

const ui::Form& Layout() {
  static const ui::Form form(kTable);
  return form;
}

FrmMain::FrmMain(updater::Platform& platform)
    : session_(platform.Services(), Settings()),
      upgradeButton_(Window().Layout().Id(kUpgradeButton)) {
  Window().SetHandlers({.click =
                            [this](ui::ControlId c) {
                              if (c == upgradeButton_) UpgradeSequence();
                            },
                        .unload = [this] { session_.Unload(); },
                        .destroy = [this] { Destroy(); }});
}

TransferOutcome FrmMain::UpgradeSequence() {
  if (session_.Running() || !Link().DeviceFound.IsTrue()) return TransferOutcome::NoDevice;
  update_protocol::UpdateSession::Run run(session_);
  const update_protocol::ImageSnapshot snapshot = session_.TakeImage(upgradeButton_);
  if (snapshot.Image() == nullptr) return snapshot.Problem();
  if (const TransferOutcome fits = session_.CheckEntryReport(upgradeButton_);
      fits != TransferOutcome::Done)
    return fits;
  Window().SetEnabled(upgradeButton_, false);
  if (const TransferOutcome back = SwitchToBootloader(); back != TransferOutcome::Done) return back;
  if (!PauseWhileDeviceSettles()) return TransferOutcome::WindowClosed;
  return TransferUntilDone(*snapshot.Image());
}

// Sends the entry report and waits, with the window responsive, until the device is back.
TransferOutcome FrmMain::SwitchToBootloader() {
  Window().SetCaption(upgradeButton_, kCaptionSwitching);
  session_.SendBootloaderEntryReport();
  Link().ClosePair();
  session_.Sleep(kFirstSearchDelayMs);
  if (session_.Search().IsTrue()) return TransferOutcome::Done;
  return update_protocol::WaitForDevice(session_);
}

// Six one-second sleeps with the window's events let through between them.
bool FrmMain::PauseWhileDeviceSettles() {
  for (int i = 0; i < kPauseEventPasses; ++i) {
    session_.Sleep(kPauseStepMs);
    if (!session_.LetEventsThrough()) return false;
  }
  session_.Sleep(kPauseStepMs);
  return true;
}

// Every attempt sends the same snapshot, whatever happened to the file meanwhile.
TransferOutcome FrmMain::TransferUntilDone(const update_protocol::FirmwareImage& image) {
  for (bool success = false; !success;) {
    Link().ClosePair();
    Link().DeviceFound = device_link::Flag16::False();
    if (const TransferOutcome back = update_protocol::WaitForDevice(session_);
        back != TransferOutcome::Done)
      return back;
    const update_protocol::SendFlashResult attempt =
        update_protocol::SendFlashData(session_, image);
    success = attempt.Flag().IsSet();
    Link().ClosePair();
    if (!Window().IsOpen() || attempt.outcome == TransferOutcome::WindowClosed)
      return TransferOutcome::WindowClosed;
    // An attempt that can never succeed is not repeated: the button says why.
    if (update_protocol::IsPermanent(attempt.outcome)) {
      session_.ShowProblem(attempt.outcome, upgradeButton_);
      return attempt.outcome;
    }
    // A wait the policy ended is the run's end, not one more failed attempt.
    if (attempt.outcome == TransferOutcome::DeviceNotBack) return attempt.outcome;
    if (!success && !session_.MayAttemptAgain(attempt.outcome))
      return TransferOutcome::AttemptsExhausted;
  }
  Window().Close();
  return TransferOutcome::Done;
}

void FrmMain::Destroy() {
  Link().ClosePair();
  Window().Close();
}

int Run(updater::Platform& platform) { return updater::RunWindow<FrmMain>(platform); }

}  // namespace orvex
