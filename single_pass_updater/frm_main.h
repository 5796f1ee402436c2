// Zuzev, the single-pass updater: one window, one attempt, answers not looked at.
#pragma once

#include <string_view>

#include "device_link/device_link.h"
#include "toolkit/ui.h"
#include "update_protocol/firmware_transfer.h"
#include "updater_common/platform.h"

namespace zuzev {

inline constexpr std::string_view kUpgradeButton = "Command4";
inline constexpr std::string_view kLoadFirmwareButton = "Command2";
inline constexpr std::string_view kCaptionPleaseWait = "Please wait...";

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
  // "Upgrade Firmware": entry report, a frozen wait for the device, one transfer. NoDevice when
  // nothing was done (no device, or a run under way).
  update_protocol::TransferOutcome UpgradeSequence();
  // "2. Load Firmware": streams the image to the device found at load, without the entry
  // report.
  update_protocol::TransferOutcome LoadFirmware();

  device_link::DeviceLink& Link() { return session_.Link(); }
  ui::Window& Window() { return session_.Window(); }
  update_protocol::UpdateSession& Session() { return session_; }

 private:
  void OnClick(ui::ControlId control);
  update_protocol::TransferOutcome Report(update_protocol::TransferOutcome outcome,
                                          ui::ControlId clicked);

  update_protocol::UpdateSession session_;
  ui::ControlId upgradeButton_;
  ui::ControlId loadButton_;
};

// Loads the window and runs it until it has closed.
int Run(updater::Platform& platform);

}  // namespace zuzev
