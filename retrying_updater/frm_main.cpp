#include "retrying_updater/frm_main.h"

namespace orvex {
namespace {

constexpr hid::DWORD kFirstSearchDelayMs = 100;
constexpr hid::DWORD kPauseStepMs = 1000;
constexpr int kPauseEventPasses = 5;

}  // namespace

const ui::FormSpec& Layout() {
  static const ui::FormSpec form =
      updater::UpdaterLayout({.clientHeight = 3015,
                              .barTop = 1920,
                              .upgradeButton = kUpgradeButton,
                              .upgradeLeft = 900,
                              .upgradeTop = 2280,
                              .upgradeWidth = 3615,
                              .upgradeBold = false,
                              // reaches below the client area and is never shown
                              .loadTop = 2940,
                              .loadVisible = false});
  return form;
}

FrmMain::FrmMain(updater::Platform& platform) : UpdaterWindow(platform, Settings()) {
  Window().SetHandlers({.click =
                            [this](std::string_view c) {
                              if (c == kUpgradeButton) UpgradeSequence();
                            },
                        .unload = [this] { Unload(); },
                        .destroy = [this] { Destroy(); }});
}

void FrmMain::UpgradeSequence() {
  if (Running() || !link_.DeviceFound.IsTrue()) return;
  RunScope run(*this);
  const std::optional<update_protocol::FirmwareImage> image = TakeImage(kUpgradeButton);
  if (!image || !EntryReportFits(kUpgradeButton)) return;
  Window().SetEnabled(kUpgradeButton, false);
  if (!SwitchToBootloader() || !PauseWhileDeviceSettles()) return;
  TransferUntilDone(*image);
}

// Sends the entry report and waits, with the window responsive, until the device is back.
bool FrmMain::SwitchToBootloader() {
  Window().SetCaption(kUpgradeButton, kCaptionSwitching);
  SendBootloaderEntryReport();
  link_.ClosePair();
  platform_.hid->Sleep(kFirstSearchDelayMs);
  if (ctx_.Search().IsTrue()) return true;
  return update_protocol::WaitForDevice(ctx_);
}

// Six one-second sleeps with the window's events let through between them.
bool FrmMain::PauseWhileDeviceSettles() {
  for (int i = 0; i < kPauseEventPasses; ++i) {
    platform_.hid->Sleep(kPauseStepMs);
    Window().ProcessPendingEvents();
    if (!Window().IsOpen()) return false;
  }
  platform_.hid->Sleep(kPauseStepMs);
  return true;
}

// Every attempt sends the same snapshot, whatever happened to the file meanwhile.
void FrmMain::TransferUntilDone(const update_protocol::FirmwareImage& image) {
  for (bool success = false; !success;) {
    link_.ClosePair();
    link_.DeviceFound = device_link::Flag16::False();
    if (!update_protocol::WaitForDevice(ctx_)) return;
    const update_protocol::SendFlashResult attempt = update_protocol::SendFlashData(ctx_, image);
    success = attempt.flag.IsSet();
    link_.ClosePair();
    if (!Window().IsOpen()) return;
    // An attempt that can never succeed is not repeated: the button says why.
    if (update_protocol::IsPermanent(attempt.outcome)) {
      ShowProblem(attempt.outcome, kUpgradeButton);
      return;
    }
  }
  Window().Close();
}

void FrmMain::Destroy() {
  link_.ClosePair();
  Window().Close();
}

int Run(updater::Platform& platform) { return updater::RunWindow<FrmMain>(platform); }

}  // namespace orvex
