// What both programs' windows share beyond the identity panel: their title, the progress
// bar's colour, the buttons' font, and the loop that runs a form until its window closes.
#pragma once

#include <string_view>

#include "toolkit/ui.h"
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

// Loads a program's window and runs it until it has closed; the program then ends.
template <typename Form>
int RunWindow(Platform& platform) {
  Form form(platform);
  form.Load();
  platform.window->RunUntilClosed();
  return 0;
}

}  // namespace updater
