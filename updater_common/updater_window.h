// What both programs' windows do alike: the identity panel's controls, the load and unload
// steps, and the guard that keeps one sequence or transfer running at a time.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "device_link/device_link.h"
#include "toolkit/ui.h"
#include "update_protocol/firmware_transfer.h"
#include "update_protocol/program_settings.h"
#include "updater_common/platform.h"

namespace updater {

inline constexpr std::string_view kWindowTitle = "Firmware Update";
inline constexpr ui::Rgb kProgressBarColour{128, 128, 255};

// Frame1 and its eight labels, the same in both windows.
std::vector<ui::ControlSpec> IdentityPanelControls();

// Where the two windows differ: the height, how low the bar sits, and the upgrade button.
struct WindowShape {
  ui::Twips clientHeight = 0;
  ui::Twips barTop = 0;  // the bar's track lies 60 twips above and left of the bar
  std::string_view upgradeButton;
  ui::Twips upgradeLeft = 0, upgradeTop = 0, upgradeWidth = 0;
  bool upgradeBold = false;
  ui::Twips loadTop = 0;
  bool loadVisible = true;
};

// The whole window: the panel, the bar in front of its track, the upgrade button and
// "2. Load Firmware".
ui::FormSpec UpdaterLayout(const WindowShape& shape);

// What the upgrade button says when an update cannot start or cannot go on.
std::string_view ProblemCaption(update_protocol::TransferOutcome outcome);

class UpdaterWindow {
 public:
  UpdaterWindow(Platform& platform, const update_protocol::ProgramSettings& settings);
  UpdaterWindow(const UpdaterWindow&) = delete;
  UpdaterWindow& operator=(const UpdaterWindow&) = delete;
  // The window outlives the form: it must not call back into a form that is gone.
  virtual ~UpdaterWindow() { platform_.window->SetHandlers({}); }

  // Shows the window, records the bar's full width, hides the bar, searches once and shows
  // the device's identity.
  void Load();
  device_link::DeviceLink& Link() { return link_; }
  ui::Window& Window() { return *platform_.window; }

 protected:
  // Marks a sequence or transfer as running for its lifetime and keeps the timer precise.
  class RunScope {
   public:
    explicit RunScope(UpdaterWindow& owner);
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

   private:
    UpdaterWindow& owner_;
  };

  bool Running() const { return running_; }
  // The one snapshot of the image that every report of this run is built from; nothing when
  // the image cannot be used, and then the clicked button says why and nothing else changes.
  std::optional<update_protocol::FirmwareImage> TakeImage(std::string_view clicked);
  // Whether the device can take the entry report: its capabilities are known (asked for once
  // more when the search could not read them) and the report fits. If not, the clicked
  // button says why.
  bool EntryReportFits(std::string_view clicked);
  // Says on the button why an update cannot start or go on; outcomes that need no words
  // (done, closed, a failed attempt that is repeated) leave it as it is.
  void ShowProblem(update_protocol::TransferOutcome outcome, std::string_view button);
  // Sends the entry report on FeatureHandle; the answer is not looked at.
  void SendBootloaderEntryReport();
  void Unload();

  Platform& platform_;
  const update_protocol::ProgramSettings& settings_;
  device_link::DeviceLink link_;
  update_protocol::UpdateContext ctx_;

 private:
  bool running_ = false;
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
