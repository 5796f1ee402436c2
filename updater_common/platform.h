// What a program needs from the machine it runs on, picked once in main.
//
// Each backend set (Windows, Linux, the demo on the simulator, the headless run) provides
// one MakePlatform; the programs' logic sees only these interfaces.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "device_link/code_page.h"
#include "device_link/hid_api.h"
#include "toolkit/ui.h"
#include "update_protocol/firmware_transfer.h"

namespace updater {

// What a program's window and its update session run on, owned elsewhere.
struct WindowServices {
  hid::HidApi& api;
  ui::Window& window;
  const device_link::CodePage& codePage;
  update_protocol::TimerPrecision& timer;
  std::filesystem::path programFolder;  // where the image lies
  std::filesystem::path otherImage;     // when set, the image in place of the one beside it
};

struct Platform {
  std::unique_ptr<hid::HidApi> hid;
  std::unique_ptr<ui::Window> window;
  std::unique_ptr<device_link::CodePage> codePage;
  std::unique_ptr<update_protocol::TimerPrecision> timer;
  // The folder that holds the running program; the firmware image lies there.
  std::filesystem::path programFolder;
  // When set, the image in place of the one beside the program.
  std::filesystem::path otherImage;

  // What the program's window and its update session run on.
  WindowServices Services() {
    return {*hid, *window, *codePage, *timer, programFolder, otherImage};
  }
};

// The program's name decides the backends' own details (window class, sample image).
struct ProgramIdentity {
  std::string_view name;  // "Zuzev" or "OrvexUpdate"
  // Linux: the name of the installed desktop entry, the program's command in lower case.
  std::string_view desktopId;
};

// Provided by exactly one backend set linked into each executable.
Platform MakePlatform(const ui::Form& form, const ProgramIdentity& program);

}  // namespace updater
