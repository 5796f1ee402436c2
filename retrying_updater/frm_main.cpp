#include "retrying_updater/frm_main.h"

#include <array>

#include "program_settings.h"
#include "updater_common/updater_window.h"

namespace orvex {
namespace {

using enum ui::ControlKind;

// The window below the identity panel: the bar in front of its track, the upgrade button and
// a "2. Load Firmware" that reaches below the client area and is never shown. Places and
// sizes in twips.
// clang-format off
constexpr std::array<ui::ControlRow, 4> kOwnRows{{
  // control       kind           caption              left   top  width height  font                  parent look
  {"Pic",          PictureBox,    "",                   180, 1920,  5055,   75, {},                    "",    updater::kBarLook},
  {"Picture1",     PictureBox,    "",                   120, 1860,  5175,  195, {},                    "",    {}},
  {"btnUpgradeFW", CommandButton, "Upgrade Firmware",   900, 2280,  3615,  495, updater::kButtonFont, "",    {}},
  {"Command2",     CommandButton, "2. Load Firmware",   120, 2940,  5175,  495, updater::kButtonFont, "",    {.visible = false}},
}};
// clang-format on
constexpr auto kRows = ui::JoinRows(updater::identity::kPanelRows, kOwnRows);
constexpr ui::FormTable kTable{updater::kWindowTitle, 5415, 3015, kRows};

}  // namespace

updater::ProgramIdentity Identity() {
  return {"OrvexUpdate", program_settings::kOrvexUpdateDesktopId};
}

const ui::Form& Layout() {
  static const ui::Form form(kTable);
  return form;
}

FrmMain::FrmMain(const updater::WindowServices& services)
    : ProgramForm(services, Settings(), {.upgrade = kUpgradeButton, .loadFirmware = {}}),
      upgradeButton_(Window().Layout().Id(kUpgradeButton)) {
  Program().Handle(
      [this](ui::ControlId c) {
        if (c == upgradeButton_) UpgradeSequence();
      },
      [this] { Destroy(); });
}

void FrmMain::Destroy() {
  Link().ClosePair();
  Window().Close();
}

int Run(updater::Platform& platform) { return updater::RunWindow<FrmMain>(platform); }

}  // namespace orvex
