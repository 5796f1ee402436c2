#include "single_pass_updater/frm_main.h"

namespace zuzev {
namespace {

using update_protocol::TransferOutcome;

constexpr hid::DWORD kSearchIntervalMs = 500;

}  // namespace

const ui::FormSpec& Layout() {
  static const ui::FormSpec form = updater::UpdaterLayout({.clientHeight = 3285,
                                                           .barTop = 1800,
                                                           .upgradeButton = kUpgradeButton,
                                                           .upgradeLeft = 1500,
                                                           .upgradeTop = 2040,
                                                           .upgradeWidth = 2415,
                                                           .upgradeBold = true,
                                                           .loadTop = 2700,
                                                           .loadVisible = true});
  return form;
}

FrmMain::FrmMain(updater::Platform& platform) : UpdaterWindow(platform, Settings()) {
  Window().SetHandlers({.click = [this](std::string_view c) { OnClick(c); },
                        .unload = [this] { Unload(); },
                        .destroy = {}});
}

void FrmMain::OnClick(std::string_view control) {
  // Both buttons stay clickable while a transfer lets events through; a click then must not
  // start a second run.
  if (Running()) return;
  if (control == kUpgradeButton) UpgradeSequence();
  if (control == kLoadFirmwareButton) LoadFirmware();
}

void FrmMain::Report(TransferOutcome outcome, std::string_view clicked) {
  if (outcome != TransferOutcome::Done && outcome != TransferOutcome::WindowClosed)
    ShowProblem(outcome, clicked);
}

void FrmMain::UpgradeSequence() {
  if (Running() || !link_.DeviceFound.IsTrue()) return;
  RunScope run(*this);
  const std::optional<update_protocol::FirmwareImage> image = TakeImage(kUpgradeButton);
  if (!image || !EntryReportFits(kUpgradeButton)) return;
  Window().SetCaption(kUpgradeButton, kCaptionPleaseWait);
  Window().SetEnabled(kUpgradeButton, false);
  SendBootloaderEntryReport();
  link_.ClosePair();
  // The window stays frozen here until the device is back, under any accepted ID.
  do {
    platform_.hid->Sleep(kSearchIntervalMs);
  } while (!ctx_.Search().IsTrue());
  Report(update_protocol::FirmwareTransfer(ctx_, *image), kUpgradeButton);
}

// Whatever stops this transfer is said on this button, where the user clicked: the upgrade
// button may still work (a bootloader can take longer reports than the application).
void FrmMain::LoadFirmware() {
  if (Running() || !link_.DeviceFound.IsTrue()) return;
  RunScope run(*this);
  const std::optional<update_protocol::FirmwareImage> image = TakeImage(kLoadFirmwareButton);
  if (!image) return;
  Report(update_protocol::FirmwareTransfer(ctx_, *image), kLoadFirmwareButton);
}

int Run(updater::Platform& platform) { return updater::RunWindow<FrmMain>(platform); }

}  // namespace zuzev
