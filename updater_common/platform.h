// What a program needs from the machine it runs on, picked once in main.
//
// Each backend set (Windows, Linux, the demo on the simulator, the headless run) provides
// one MakePlatform; the programs' logic sees only these interfaces.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "device_link/code_page.h"
#include "device_link/hid_api.h"
#include "toolkit/ui.h"

namespace updater {

// Windows' default timer tick stretches short sleeps; a backend may raise the precision for
// the time of an update sequence. The default does nothing.
class TimerPrecision {
 public:
  virtual ~TimerPrecision() = default;
  virtual void Raise() {}
  virtual void Restore() {}
};

struct Platform {
  std::unique_ptr<hid::HidApi> hid;
  std::unique_ptr<ui::Window> window;
  std::unique_ptr<device_link::CodePage> codePage;
  std::unique_ptr<TimerPrecision> timer;
  // The folder that holds the running program; the firmware image lies there.
  std::filesystem::path programFolder;
};

// The program's name decides the backends' own details (window class, sample image).
struct ProgramIdentity {
  std::string_view name;           // "Zuzev" or "OrvexUpdate"
  std::string_view imageFileName;  // "\Zuzev.bin" or "\orvex.bin"
};

// Provided by exactly one backend set linked into each executable.
Platform MakePlatform(const ui::FormSpec& form, const ProgramIdentity& program);

}  // namespace updater
