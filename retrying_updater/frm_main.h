// OrvexUpdate, the retrying updater: every report checked, the window kept responsive, and
// whole transfers repeated until one succeeds.
#pragma once

#include <string_view>

#include "device_link/device_link.h"
#include "toolkit/ui.h"
#include "update_protocol/firmware_transfer.h"
#include "updater_common/platform.h"

namespace orvex {

inline constexpr std::string_view kUpgradeButton = "btnUpgradeFW";
inline constexpr std::string_view kHiddenButton = "Command2";
inline constexpr std::string_view kCaptionSwitching = "Switching to bootloader...";

const update_protocol::ProgramSettings& Settings();
// The window, built once from its table.
const ui::Form& Layout();
updater::ProgramIdentity Identity();

class FrmMain final {
 public:
  explicit FrmMain(updater::Platform& platform);
  // The window outlives the form: it must not call back into a form that is gone.
  ~FrmMain() { session_.Window().SetHandlers({}); }
  FrmMain(const FrmMain&) = delete;
  FrmMain& operator=(const FrmMain&) = delete;

  void Load() { session_.Load(); }
  // Entry report, wait for the device, a six-second pause, then transfer attempts until one
  // succeeds; then the window closes. NoDevice when nothing was done (no device, or a run
  // under way).
  update_protocol::TransferOutcome UpgradeSequence();

  device_link::DeviceLink& Link() { return session_.Link(); }
  ui::Window& Window() { return session_.Window(); }
  update_protocol::UpdateSession& Session() { return session_; }

 private:
  update_protocol::TransferOutcome SwitchToBootloader();
  bool PauseWhileDeviceSettles();
  update_protocol::TransferOutcome TransferUntilDone(const update_protocol::FirmwareImage& image);
  void Destroy();

  update_protocol::UpdateSession session_;
  ui::ControlId upgradeButton_;
};

int Run(updater::Platform& platform);

}  // namespace orvex
