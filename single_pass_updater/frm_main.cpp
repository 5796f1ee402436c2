#include "single_pass_updater/frm_main.h"

namespace zuzev {
namespace {

using update_protocol::TransferOutcome;

constexpr hid::DWORD kSearchIntervalMs = 500;

ui::FormSpec MakeLayout() {
  ui::FormSpec form;
  form.title = updater::kWindowTitle;
  form.clientWidth = 5415;
  form.clientHeight = 3285;
  form.controls = updater::IdentityPanelControls();

  ui::ControlSpec bar{.name = "Pic", .kind = ui::ControlKind::PictureBox,
                      .left = 180, .top = 1800, .width = 5055, .height = 75};
  bar.backColor = updater::kProgressBarColour;
  bar.zOrder = 1;
  ui::ControlSpec track{.name = "Picture1", .kind = ui::ControlKind::PictureBox,
                        .left = 120, .top = 1740, .width = 5175, .height = 195};
  ui::ControlSpec upgrade{.name = kUpgradeButton, .kind = ui::ControlKind::CommandButton,
                          .caption = "Upgrade Firmware", .left = 1500, .top = 2040,
                          .width = 2415, .height = 495};
  upgrade.font = ui::Font{"MS Sans Serif", 9.75, true, 0};
  ui::ControlSpec load{.name = kLoadFirmwareButton, .kind = ui::ControlKind::CommandButton,
                       .caption = "2. Load Firmware", .left = 120, .top = 2700,
                       .width = 5175, .height = 495};
  load.font = ui::Font{"MS Sans Serif", 9.75, false, 0};
  form.controls.insert(form.controls.begin() + 1, {bar, track});
  form.controls.push_back(upgrade);
  form.controls.push_back(load);
  return form;
}

}  // namespace

const ui::FormSpec& Layout() {
  static const ui::FormSpec form = MakeLayout();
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

void FrmMain::Report(TransferOutcome outcome) {
  if (outcome != TransferOutcome::Done && outcome != TransferOutcome::WindowClosed)
    ShowProblem(outcome);
}

void FrmMain::UpgradeSequence() {
  if (Running() || !link_.DeviceFound.IsTrue()) return;
  RunScope run(*this);
  if (!ReadyForEntryReport()) return;
  Window().SetCaption(kUpgradeButton, kCaptionPleaseWait);
  Window().SetEnabled(kUpgradeButton, false);
  SendBootloaderEntryReport();
  link_.ClosePair();
  // The window stays frozen here until the device is back, under any accepted ID.
  do {
    platform_.hid->Sleep(kSearchIntervalMs);
  } while (!ctx_.Search().IsTrue());
  Report(update_protocol::FirmwareTransfer(ctx_));
}

void FrmMain::LoadFirmware() {
  if (Running() || !link_.DeviceFound.IsTrue()) return;
  RunScope run(*this);
  if (!ImageReady()) return;
  Report(update_protocol::FirmwareTransfer(ctx_));
}

int Run(updater::Platform& platform) { return updater::RunWindow<FrmMain>(platform); }

}  // namespace zuzev
