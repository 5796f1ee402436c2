// Zuzev, the single-pass updater: one window, one attempt, answers not looked at.
#pragma once

#include "toolkit/ui.h"
#include "update_protocol/program_settings.h"
#include "updater_common/platform.h"
#include "updater_common/updater_window.h"

namespace zuzev {

inline constexpr std::string_view kUpgradeButton = "Command4";
inline constexpr std::string_view kLoadFirmwareButton = "Command2";
inline constexpr std::string_view kCaptionPleaseWait = "Please wait...";

const update_protocol::ProgramSettings& Settings();
const ui::FormSpec& Layout();
updater::ProgramIdentity Identity();

class FrmMain final : public updater::UpdaterWindow {
 public:
  explicit FrmMain(updater::Platform& platform);

  // "Upgrade Firmware": entry report, a frozen wait for the device, one transfer.
  void UpgradeSequence();
  // "2. Load Firmware": streams the image to the device found at load, without the entry
  // report.
  void LoadFirmware();

 private:
  void OnClick(std::string_view control);
  void Report(update_protocol::TransferOutcome outcome, std::string_view clicked);
};

// Loads the window and runs it until it has closed.
int Run(updater::Platform& platform);

}  // namespace zuzev
