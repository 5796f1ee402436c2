// OrvexUpdate, the retrying updater: every report checked, the window kept responsive, and
// whole transfers repeated until one succeeds.
#pragma once

#include "toolkit/ui.h"
#include "update_protocol/program_settings.h"
#include "updater_common/platform.h"
#include "updater_common/updater_window.h"

namespace orvex {

inline constexpr std::string_view kUpgradeButton = "btnUpgradeFW";
inline constexpr std::string_view kHiddenButton = "Command2";
inline constexpr std::string_view kCaptionSwitching = "Switching to bootloader...";

const update_protocol::ProgramSettings& Settings();
const ui::FormSpec& Layout();
updater::ProgramIdentity Identity();

class FrmMain final : public updater::UpdaterWindow {
 public:
  explicit FrmMain(updater::Platform& platform);

  // Entry report, wait for the device, a six-second pause, then transfer attempts until one
  // succeeds; then the window closes.
  void UpgradeSequence();

 private:
  bool SwitchToBootloader();
  bool PauseWhileDeviceSettles();
  void TransferUntilDone(const update_protocol::FirmwareImage& image);
  void Destroy();
};

int Run(updater::Platform& platform);

}  // namespace orvex
