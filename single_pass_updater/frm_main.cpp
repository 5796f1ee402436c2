#include "single_pass_updater/frm_main.h"

#include <array>

#include "program_settings.h"
#include "updater_common/updater_window.h"

namespace zuzev {
namespace {

using enum ui::ControlKind;

// The window below the identity panel: the bar in front of its track, the upgrade button and
// "2. Load Firmware". Places and sizes in twips.
// clang-format off
constexpr std::array<ui::ControlRow, 4> kOwnRows{{
  // control    kind           caption              left   top  width height  font                      parent look
  {"Pic",       PictureBox,    "",                   180, 1800,  5055,   75, {},                        "",    updater::kBarLook},
  {"Picture1",  PictureBox,    "",                   120, 1740,  5175,  195, {},                        "",    {}},
  {"Command4",  CommandButton, "Upgrade Firmware",  1500, 2040,  2415,  495, updater::kBoldButtonFont, "",    {}},
  {"Command2",  CommandButton, "2. Load Firmware",   120, 2700,  5175,  495, updater::kButtonFont,     "",    {}},
}};
// clang-format on
constexpr auto kRows = ui::JoinRows(updater::identity::kPanelRows, kOwnRows);
constexpr ui::FormTable kTable{updater::kWindowTitle, 5415, 3285, kRows};

}  // namespace

updater::ProgramIdentity Identity() { return {"Zuzev", program_settings::kZuzevDesktopId}; }

const ui::Form& Layout() {
  static const ui::Form form(kTable);
  return form;
}

FrmMain::FrmMain(const updater::WindowServices& services)
    : ProgramForm(services, Settings(),
                  {.upgrade = kUpgradeButton, .loadFirmware = kLoadFirmwareButton}),
      upgradeButton_(Window().Layout().Id(kUpgradeButton)),
      loadButton_(Window().Layout().Id(kLoadFirmwareButton)) {
  Program().Handle([this](ui::ControlId c) { OnClick(c); });
}

void FrmMain::OnClick(ui::ControlId control) {
  // Both buttons stay clickable while a transfer lets events through; a click then must not
  // start a second run.
  if (Session().Running()) return;
  if (control == upgradeButton_) UpgradeSequence();
  if (control == loadButton_) LoadFirmware();
}

int Run(updater::Platform& platform) { return updater::RunWindow<FrmMain>(platform); }

}  // namespace zuzev
