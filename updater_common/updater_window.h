// What both programs' windows share: their title, the identity panel's rows, the progress
// bar's colour, the buttons' font, the window adapter of the update session and the loop that
// runs a form until its window closes.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "device_link/device_link.h"
#include "device_link/identity_panel.h"
#include "toolkit/ui.h"
#include "update_protocol/firmware_transfer.h"
#include "update_protocol/session_view.h"
#include "updater_common/platform.h"

namespace updater {

inline constexpr std::string_view kWindowTitle = "Firmware Update";
inline constexpr ui::Rgb kProgressBarColour{128, 128, 255};
inline constexpr ui::Font kButtonFont{"MS Sans Serif", 9.75, false, 0};
inline constexpr ui::Font kBoldButtonFont{"MS Sans Serif", 9.75, true, 0};
inline constexpr ui::ControlLook kBarLook{.backColor = kProgressBarColour,
                                          .zOrder = 1,
                                          .accessibleName = "Update progress",
                                          .showsProgress = true};
inline constexpr std::string_view kProgressBar = "Pic";

namespace identity {

inline constexpr ui::Font kLabelFont{"MS Sans Serif", 9.75, false, 0};
inline constexpr ui::Font kFrameFont{"Arial", 9.75, false, 204};
// A value of the panel: named for assistive technology by what it is.
constexpr ui::ControlLook ValueLook(std::string_view accessibleName) {
  return {.transparent = true,
          .foreColor = ui::TextColor::WindowText,
          .accessibleName = accessibleName};
}
using enum ui::ControlKind;

// The panel of both windows: the frame and its eight labels, places within the frame.
// clang-format off
inline constexpr std::array<ui::ControlRow, 9> kPanelRows{{
  // control          kind    caption          left   top  width height  font        parent    look
  {"Frame1",          Frame, "",               120,    0,  5175, 1695, kFrameFont, "",       {.enabled = false}},
  {"Label4",          Label, "Manufacturer",   120,  240,  1215,  285, kLabelFont, "Frame1", {}},
  {"Label5",          Label, "Product",        120,  600,  1215,  285, kLabelFont, "Frame1", {}},
  {"Label2",          Label, "Version",        120,  960,  1455,  285, kLabelFont, "Frame1", {}},
  {"Label3",          Label, "Serial Number",  120, 1320,  1455,  285, kLabelFont, "Frame1", {}},
  {"lblManuf",        Label, "",              1560,  240,  3540,  330, kLabelFont, "Frame1", ValueLook("Manufacturer")},
  {"lblProduct",      Label, "",              1560,  600,  3540,  330, kLabelFont, "Frame1", ValueLook("Product")},
  {"lblVersion",      Label, "",              1560,  960,  3540,  330, kLabelFont, "Frame1", ValueLook("Version")},
  {"lblSerialNumber", Label, "",              1560, 1320,  3480,  330, kLabelFont, "Frame1", ValueLook("Serial Number")},
}};
// clang-format on

}  // namespace identity

// The buttons of a program's window that a run shows itself on.
struct WindowButtons {
  std::string_view upgrade;       // "Command4", "btnUpgradeFW"
  std::string_view loadFirmware;  // empty where the window's "2. Load Firmware" runs nothing
};

// A program's window with its update session: the window owns the device state, and the
// session's view is the window, each step turned into the window calls the programs have
// always made (a caption on the clicked button, the bar's width in twips and its repaint, a
// pass over pending events).
class ProgramWindow final : public update_protocol::SessionView {
 public:
  ProgramWindow(const WindowServices& services, const update_protocol::ProgramSettings& settings,
                const WindowButtons& buttons);
  // The window outlives the form: it must not call back into a form that is gone.
  ~ProgramWindow() { window_.SetHandlers({}); }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  device_link::DeviceLink& Link() { return link_; }
  ui::Window& Window() { return window_; }
  update_protocol::UpdateSession& Session() { return session_; }

  // The window's load step: shows the window, records the bar's full width, hides the bar,
  // searches once and shows the device's identity.
  void Load();
  // The form's click handler and its destroy notice; the unload step always lets the device
  // go.
  void Handle(std::function<void(ui::ControlId)> click, std::function<void()> destroy = {});

  // update_protocol::SessionView
  void ShowIdentityField(device_link::IdentityField field, std::string_view text) override;
  void ShowStatus(std::string_view text) override;
  void LockUpgrade() override;
  void ShowProgressStart() override;
  void ShowProgress(std::int32_t sent, std::int16_t recordCount) override;
  void ClearProgress() override;
  void ShowProblem(update_protocol::Command command,
                   update_protocol::TransferOutcome outcome) override;
  bool PassEvents() override;
  bool StillWanted() const override { return window_.IsOpen(); }
  bool KeepWaiting(std::uint64_t /*sleptMs*/) override { return true; }
  bool RepeatAfter(update_protocol::TransferOutcome /*failedAttempt*/) override { return true; }
  void BeginBusy(std::string_view reason) override { window_.BeginBusy(reason); }
  void EndBusy() override { window_.EndBusy(); }
  void Finish() override { window_.Close(); }

 private:
  ui::Window& window_;
  ui::ControlId upgradeButton_;
  std::optional<ui::ControlId> loadButton_;
  ui::ControlId progressBar_;
  std::array<ui::ControlId, 4> identityLabels_;  // by device_link::IdentityField
  device_link::DeviceLink link_;
  update_protocol::UpdateSession session_;
};

// What every program's form is made of: its window with the update session. A form adds its
// click handlers and its commands.
class ProgramForm {
 public:
  void Load() { window_.Load(); }
  device_link::DeviceLink& Link() { return window_.Link(); }
  ui::Window& Window() { return window_.Window(); }
  update_protocol::UpdateSession& Session() { return window_.Session(); }

 protected:
  ProgramForm(const WindowServices& services, const update_protocol::ProgramSettings& settings,
              const WindowButtons& buttons)
      : window_(services, settings, buttons) {}
  ~ProgramForm() = default;
  ProgramWindow& Program() { return window_; }

 private:
  ProgramWindow window_;
};

// Loads a program's window and runs it until it has closed; the program then ends.
template <typename Form>
int RunWindow(Platform& platform) {
  Form form(platform);
  form.Load();
  platform.window->RunUntilClosed();
  return 0;
}

}  // namespace updater
