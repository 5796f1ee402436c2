// Zuzev's window: its table and its click handlers, running the program's sequences.
#pragma once

#include <string_view>

#include "single_pass_updater/sequence.h"
#include "updater_common/updater_window.h"

namespace zuzev {

inline constexpr std::string_view kUpgradeButton = "Command4";
inline constexpr std::string_view kLoadFirmwareButton = "Command2";

// Zuzev's window, built once from its table, and what its backends are told of it.
const ui::Form& Layout();
updater::ProgramIdentity Identity();

class FrmMain final : public updater::ProgramForm {
 public:
  explicit FrmMain(updater::Platform& platform) : FrmMain(platform.Services()) {}
  explicit FrmMain(const updater::WindowServices& services);

  update_protocol::TransferOutcome UpgradeSequence() { return zuzev::UpgradeSequence(Session()); }
  update_protocol::TransferOutcome LoadFirmware() { return zuzev::LoadFirmware(Session()); }

 private:
  void OnClick(ui::ControlId control);

  ui::ControlId upgradeButton_;
  ui::ControlId loadButton_;
};

// Loads the window and runs it until it has closed: the program then ends.
int Run(updater::Platform& platform);

}  // namespace zuzev
