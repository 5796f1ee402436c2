#include <cmath>

#include "updater_common/updater_window.h"

namespace updater {

using device_link::IdentityField;
using update_protocol::Command;

ProgramWindow::ProgramWindow(const WindowServices& services,
                             const update_protocol::ProgramSettings& settings,
                             const WindowButtons& buttons)
    : window_(services.window),
      upgradeButton_(window_.Layout().Id(buttons.upgrade)),
      loadButton_(buttons.loadFirmware.empty()
                      ? std::nullopt
                      : std::optional<ui::ControlId>(window_.Layout().Id(buttons.loadFirmware))),
      progressBar_(window_.Layout().Id(kProgressBar)),
      identityLabels_{window_.Layout().Id("lblManuf"), window_.Layout().Id("lblProduct"),
                      window_.Layout().Id("lblVersion"), window_.Layout().Id("lblSerialNumber")},
      link_(services.api),
      session_({.api = services.api,
                .view = *this,
                .link = link_,
                .codePage = services.codePage,
                .timer = services.timer,
                .programFolder = services.programFolder,
                .otherImage = services.otherImage},
               settings) {}

void ProgramWindow::Load() {
  window_.Show();
  link_.ProgressFullWidth =
      static_cast<std::int16_t>(std::lround(window_.WidthTwips(progressBar_)));
  window_.SetVisible(progressBar_, false);
  session_.FirstSearch();
}

void ProgramWindow::Handle(std::function<void(ui::ControlId)> click,
                           std::function<void()> destroy) {
  window_.SetHandlers({.click = std::move(click),
                       .unload = [this] { link_.ClosePair(); },
                       .destroy = std::move(destroy)});
}

void ProgramWindow::ShowIdentityField(IdentityField field, std::string_view text) {
  window_.SetCaption(identityLabels_[static_cast<std::size_t>(field)], text);
}

void ProgramWindow::ShowStatus(std::string_view text) { window_.SetCaption(upgradeButton_, text); }

void ProgramWindow::LockUpgrade() { window_.SetEnabled(upgradeButton_, false); }

void ProgramWindow::ShowProgressStart() {
  window_.SetVisible(progressBar_, true);
  window_.SetWidthTwips(progressBar_, 0);
}

void ProgramWindow::ShowProgress(std::int32_t sent, std::int16_t recordCount) {
  window_.SetWidthTwips(progressBar_,
                        update_protocol::ProgressWidth(sent, link_.ProgressFullWidth, recordCount));
  window_.RepaintNow(progressBar_);
}

void ProgramWindow::ClearProgress() { window_.SetWidthTwips(progressBar_, 0); }

// On the button that was clicked: the upgrade button may still work when "2. Load Firmware"
// could not (a bootloader can take longer reports than the application).
void ProgramWindow::ShowProblem(Command command, update_protocol::TransferOutcome outcome) {
  const std::string_view caption = update_protocol::ProblemCaption(outcome);
  if (caption.empty() || !window_.IsOpen()) return;
  const bool onLoad = command == Command::LoadFirmware && loadButton_.has_value();
  window_.SetCaption(onLoad ? *loadButton_ : upgradeButton_, caption);
}

bool ProgramWindow::PassEvents() {
  window_.ProcessPendingEvents();
  return window_.IsOpen();
}

}  // namespace updater
