// OrvexUpdate's window: its table and its click handler, running the program's sequence.
#pragma once

#include <string_view>

#include "retrying_updater/sequence.h"
#include "updater_common/updater_window.h"

namespace orvex {

inline constexpr std::string_view kUpgradeButton = "btnUpgradeFW";
inline constexpr std::string_view kHiddenButton = "Command2";

// OrvexUpdate's window, built once from its table, and its name for the backends.
const ui::Form& Layout();
updater::ProgramIdentity Identity();

class FrmMain final : public updater::ProgramForm {
 public:
  explicit FrmMain(updater::Platform& platform) : FrmMain(platform.Services()) {}
  explicit FrmMain(const updater::WindowServices& services);

  update_protocol::TransferOutcome UpgradeSequence() { return orvex::UpgradeSequence(Session()); }

 private:
  void Destroy();

  ui::ControlId upgradeButton_;
};

// Loads the window and runs it until it has closed.
int Run(updater::Platform& platform);

}  // namespace orvex
