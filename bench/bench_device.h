// A zero-latency simulated device in its bootloader, an image of a given size, and the
// single-pass transfer streaming it through the headless window, with nothing recorded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "single_pass_updater/frm_main.h"
#include "updater_common/simulated_platform.h"

namespace bench {

class StreamBench {
 public:
  StreamBench(std::size_t imageBytes);
  ~StreamBench();
  // One whole transfer on a freshly found device; returns the reports sent.
  std::size_t Transfer();
  // The bare baseline: the same number of reports, only HidD_SetFeature.
  std::size_t SetFeatureOnly(std::size_t reports);
  std::size_t Records() const { return records_; }

 private:
  std::filesystem::path folder_;
  std::size_t records_;
  std::unique_ptr<updater::SimulatedPlatform> sim_;
  sim::UpdatableDevice* device_ = nullptr;
};

}  // namespace bench
