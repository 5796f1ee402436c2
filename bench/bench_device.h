// A program's whole update sequence on a zero-latency simulated device, in a window of the
// benchmark's choice, with nothing recorded; and the bare feature-report loop it is measured
// against.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device_link/device_link.h"
#include "simulator/simulated_platform.h"
#include "toolkit/ui.h"

namespace bench {

inline constexpr std::size_t kLargestImageBytes = 1310679;  // 32,766 records, 39 bytes over

// Where a benchmark's windows come from, and what they can tell about the bar.
class WindowKind {
 public:
  virtual ~WindowKind() = default;
  virtual std::string Name() const = 0;
  virtual std::unique_ptr<ui::Window> Make(const ui::Form& form, std::string_view program) = 0;
  // Called when the program has shown the window, before the timed sequence: lets it reach
  // the screen and starts counting the bar's paints.
  virtual void Shown(ui::Window& /*window*/) {}
  // Paints of the bar since Shown; negative when the window cannot tell.
  virtual long BarPaints() const { return -1; }
};

// The headless window without a timeline: it keeps the controls' state and records nothing.
class HeadlessWindows final : public WindowKind {
 public:
  std::string Name() const override { return "headless"; }
  std::unique_ptr<ui::Window> Make(const ui::Form& form, std::string_view program) override;
};

struct SequenceRun {
  std::size_t records = 0;  // data reports the device received
  double seconds = 0;       // wall time of the sequence, from the click to its end
  double virtualSeconds = 0;
  long barPaints = -1;
};

// "Upgrade Firmware" from a device in application mode to the device back there after the
// whole image. The simulated Sleep advances the virtual clock only: every pause of the
// sequence, the 4 ms after each of OrvexUpdate's checked reports among them, takes no wall
// time, so what is timed is the programs' own work per report and the window's.
class SequenceBench {
 public:
  SequenceBench(sim::Program program, std::size_t imageBytes, WindowKind& windows);
  ~SequenceBench();
  SequenceBench(const SequenceBench&) = delete;
  SequenceBench& operator=(const SequenceBench&) = delete;

  // A fresh window (each sequence ends by closing its own), the program's load, then the
  // sequence, timed.
  SequenceRun Run();
  std::size_t Records() const { return records_; }
  // The bar's full width on screen, in pixels, at the window's dpi.
  int BarPixels(double dpi) const;

 private:
  sim::Program program_;
  const ui::Form& form_;
  WindowKind& windows_;
  std::filesystem::path folder_;
  std::size_t records_;
  std::unique_ptr<sim::SimulatedPlatform> sim_;
  sim::UpdatableDevice* device_ = nullptr;
};

// The same number of feature reports and nothing else: a data report of the program's
// length, sent on the feature handle to the device in its bootloader.
class BareSetFeatureLoop {
 public:
  explicit BareSetFeatureLoop(sim::Program program);
  ~BareSetFeatureLoop();
  // Wall seconds of `count` calls; throws when the device did not take them all.
  double Seconds(std::size_t count);

 private:
  std::unique_ptr<sim::SimulatedPlatform> sim_;
  sim::UpdatableDevice* device_ = nullptr;
  std::unique_ptr<device_link::DeviceLink> link_;
  std::vector<std::uint8_t> report_;
};

std::string_view ProgramName(sim::Program program);

}  // namespace bench
