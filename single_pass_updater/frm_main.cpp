#include "single_pass_updater/frm_main.h"

#include <array>

#include "device_link/identity_panel.h"
#include "device_settings.h"
#include "program_settings.h"
#include "updater_common/updater_window.h"

namespace zuzev {
namespace {

using update_protocol::TransferOutcome;
using enum ui::ControlKind;

constexpr hid::DWORD kSearchIntervalMs = 500;

// The window below the identity panel: the bar in front of its track, the upgrade button and
// "2. Load Firmware". Places and sizes in twips.
// clang-format off
constexpr std::array<ui::ControlRow, 4> kOwnRows{{
  // control    kind           caption              left   top  width height  font                      parent look
  {"Pic",       PictureBox,    "",                   180, 1800,  5055,   75, {},                        "",    updater::kBarLook},
  {"Picture1",  PictureBox,    "",                   120, 1740,  5175,  195, {},                        "",    {}},
  {"Command4",  CommandButton, "Upgrade Firmware",  1500, 2040,  2415,  495, updater::kBoldButtonFont, "",    {}},
  {"Command2",  CommandButton, "2. Load Firmware",   120, 2700,  5175,  495, updater::kButtonFont,     "",    {}},
}};
// clang-format on
constexpr auto kRows = ui::JoinRows(device_link::identity::kPanelRows, kOwnRows);
constexpr ui::FormTable kTable{updater::kWindowTitle, 5415, 3285, kRows};

// Application (group A) and bootloader (group B) product IDs of the family, one vendor.
constexpr std::array<std::uint16_t, 5> kProductIds{device_settings::kPidA1, device_settings::kPidA2,
                                                   device_settings::kPidB1, device_settings::kPidB2,
                                                   device_settings::kPidB3};

}  // namespace

const update_protocol::ProgramSettings& Settings() {
  static const update_protocol::ProgramSettings settings{
      .name = "Zuzev",
      .matchRule = {.compareVendor = true,
                    .vendorId = device_settings::kVendorId,
                    .productIds = kProductIds,
                    .requireAttributesResult = false},
      .identity = {.clearWhenAbsent = false},
      .imageFileName = "\\Zuzev.bin",
      .dataLeadByte = 0x00,
      .entryGuard = device_settings::kZuzevEntryGuard,
      .entryBufferBytes = 0,
      .dataBufferBytes = 0,
      .upgradeButton = kUpgradeButton,
  };
  return settings;
}

updater::ProgramIdentity Identity() {
  return {"Zuzev", "\\Zuzev.bin", program_settings::kZuzevDesktopId};
}

const ui::Form& Layout() {
  static const ui::Form form(kTable);
  return form;
}

FrmMain::FrmMain(updater::Platform& platform)
    : session_(platform.Services(), Settings()),
      upgradeButton_(Window().Layout().Id(kUpgradeButton)),
      loadButton_(Window().Layout().Id(kLoadFirmwareButton)) {
  Window().SetHandlers({.click = [this](ui::ControlId c) { OnClick(c); },
                        .unload = [this] { session_.Unload(); },
                        .destroy = {}});
}

void FrmMain::OnClick(ui::ControlId control) {
  // Both buttons stay clickable while a transfer lets events through; a click then must not
  // start a second run.
  if (session_.Running()) return;
  if (control == upgradeButton_) UpgradeSequence();
  if (control == loadButton_) LoadFirmware();
}

TransferOutcome FrmMain::Report(TransferOutcome outcome, ui::ControlId clicked) {
  if (outcome != TransferOutcome::Done && outcome != TransferOutcome::WindowClosed)
    session_.ShowProblem(outcome, clicked);
  return outcome;
}

TransferOutcome FrmMain::UpgradeSequence() {
  if (session_.Running() || !Link().DeviceFound.IsTrue()) return TransferOutcome::NoDevice;
  update_protocol::UpdateSession::Run run(session_);
  const update_protocol::ImageSnapshot snapshot = session_.TakeImage(upgradeButton_);
  if (snapshot.Image() == nullptr) return snapshot.Problem();
  if (const TransferOutcome fits = session_.CheckEntryReport(upgradeButton_);
      fits != TransferOutcome::Done)
    return fits;
  Window().SetCaption(upgradeButton_, kCaptionPleaseWait);
  Window().SetEnabled(upgradeButton_, false);
  session_.SendBootloaderEntryReport();
  Link().ClosePair();
  // The window stays frozen here until the device is back, under any accepted ID.
  update_protocol::UpdateSession::DeviceWait wait(session_);
  do {
    if (const update_protocol::WaitVerdict verdict = wait.Sleep(kSearchIntervalMs);
        verdict != update_protocol::WaitVerdict::KeepWaiting)
      return update_protocol::WaitEnded(verdict);
  } while (!session_.Search().IsTrue());
  return Report(update_protocol::FirmwareTransfer(session_, *snapshot.Image()), upgradeButton_);
}

// Whatever stops this transfer is said on this button, where the user clicked: the upgrade
// button may still work (a bootloader can take longer reports than the application).
TransferOutcome FrmMain::LoadFirmware() {
  if (session_.Running() || !Link().DeviceFound.IsTrue()) return TransferOutcome::NoDevice;
  update_protocol::UpdateSession::Run run(session_);
  const update_protocol::ImageSnapshot snapshot = session_.TakeImage(loadButton_);
  if (snapshot.Image() == nullptr) return snapshot.Problem();
  return Report(update_protocol::FirmwareTransfer(session_, *snapshot.Image()), loadButton_);
}

int Run(updater::Platform& platform) { return updater::RunWindow<FrmMain>(platform); }

}  // namespace zuzev
