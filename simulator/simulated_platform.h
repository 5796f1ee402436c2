// The programs on the simulator: the device model behind a virtual HID platform, a recording
// window (or any other), and one timeline for both. The run command, the end-to-end tests
// and the demo builds use it.
#pragma once

#include <filesystem>
#include <memory>

#include "simulator/device_model.h"
#include "simulator/headless_window.h"
#include "simulator/timeline.h"
#include "simulator/virtual_hid.h"
#include "updater_common/platform.h"

namespace sim {

enum class Program { Zuzev, OrvexUpdate };

// The served device as each program meets it: application mode, then the bootloader under
// the family's bootloader ID and report length, data reports with the program's lead byte.
UpdatableDeviceConfig ServedDeviceConfig(Program program);

// Counts how often a run raised the timer's precision and put it back: every raise must be
// undone once the sequence or the transfer is over, however it ended.
class CountingTimer final : public update_protocol::TimerPrecision {
 public:
  void Raise() override { ++raised; }
  void Restore() override { ++restored; }
  int raised = 0;
  int restored = 0;
};

class SimulatedPlatform {
 public:
  // Without a window of its own it uses a HeadlessWindow on the shared timeline.
  SimulatedPlatform(const ui::Form& form, std::filesystem::path programFolder,
                    std::unique_ptr<ui::Window> window = nullptr);

  sim::Timeline& Timeline() { return *timeline_; }
  VirtualHid& Hid() { return *hid_; }
  // Null when another window was given.
  HeadlessWindow* Headless() { return headless_; }
  updater::Platform& Get() { return platform_; }

 private:
  std::unique_ptr<sim::Timeline> timeline_;
  VirtualHid* hid_ = nullptr;
  HeadlessWindow* headless_ = nullptr;
  updater::Platform platform_;
};

}  // namespace sim
