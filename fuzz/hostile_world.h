// What the fuzz input makes of the simulated platform: the devices listed, what each shows
// each time it appears, when it vanishes, and which platform calls fail. The world is hostile
// until it heals (if ever): from then on no call fails, every device shows its plain look and
// only the served device's own restarts take it away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "simulator/device_model.h"
#include "simulator/served_device.h"

namespace fuzzing {

// The moment the world heals; none: it never does.
class Healing {
 public:
  explicit Healing(std::optional<std::uint64_t> atMs) : atMs_(atMs) {}
  bool Healed(std::uint64_t nowMs) const { return atMs_ && nowMs >= *atMs_; }
  bool Ever() const { return atMs_.has_value(); }
  bool FromTheStart() const { return atMs_ == std::uint64_t{0}; }
  std::optional<std::uint64_t> At() const { return atMs_; }

 private:
  std::optional<std::uint64_t> atMs_;
};

// An interface as the input would have it: IDs, report length, strings, path and faults
// changed from `plain`, or not.
sim::InterfaceState DrawLook(FuzzInput& in, const sim::InterfaceState& plain);

// The served device's model with a hostile side: its rules drawn from the input, outages of
// its own, and each appearance showing a look drawn from the input.
class HostileServedDevice final : public sim::Device {
 public:
  HostileServedDevice(FuzzInput& in, const Healing& healing, sim::UpdatableDeviceConfig plain,
                      std::size_t fullRecords);
  sim::DeviceView ViewAt(std::uint64_t nowMs) override;
  bool SetFeature(std::uint64_t nowMs, std::span<const std::uint8_t> report) override;

 private:
  struct Outage {
    std::uint64_t fromMs;
    std::uint64_t toMs;
  };
  bool InOutage(std::uint64_t nowMs) const;
  std::uint64_t Incarnation(const sim::DeviceState& state, std::uint64_t nowMs) const;
  const sim::InterfaceState& LookOf(std::uint64_t incarnation, sim::DeviceMode mode);

  FuzzInput& in_;
  const Healing& healing_;
  sim::InterfaceState plainApplication_;
  sim::InterfaceState plainBootloader_;
  sim::ServedDevice model_;
  std::vector<Outage> outages_;
  // Each appearance's look, drawn when it is first seen; map nodes stay where they are.
  std::map<std::uint64_t, sim::InterfaceState> looks_;
};

// Any other HID interface: present for a while, accepting every report of its length.
class Stranger final : public sim::Device {
 public:
  Stranger(FuzzInput& in, const Healing& healing, const sim::InterfaceState& plain);
  sim::DeviceView ViewAt(std::uint64_t nowMs) override;
  bool SetFeature(std::uint64_t nowMs, std::span<const std::uint8_t> report) override;

 private:
  const Healing& healing_;
  sim::InterfaceState look_;
  sim::InterfaceState healedLook_;  // the same without its faults
  std::uint64_t appearAtMs_ = 0;
  std::optional<std::uint64_t> vanishAtMs_;
};

// The image file in a hostile world: before calls that the input picks, somebody writes it
// over with the other version, whole, or as a copy left under way (truncated, part written,
// its writer's descriptor still open) that the next change, or the end of the run, finishes.
// So a snapshot may meet the file between versions or in the middle of a copy.
class HostileImageFile {
 public:
  // The versions alternate, starting from versions[0], which is already in place at `path`.
  HostileImageFile(FuzzInput& in, std::filesystem::path path,
                   std::vector<std::vector<std::uint8_t>> versions);
  ~HostileImageFile() { Finish(); }
  HostileImageFile(const HostileImageFile&) = delete;
  HostileImageFile& operator=(const HostileImageFile&) = delete;

  // Counts a call to the platform and makes the change that is due before it.
  void BeforeCall();
  std::size_t Changes() const { return changes_.size(); }

 private:
  struct Change {
    std::size_t atCall;
    bool leftUnderWay;
    std::size_t partBytes;  // how much of the version a copy left under way has written
  };
  void Make(const Change& change);
  void Finish();  // the rest of a copy under way, and its descriptor closed

  std::filesystem::path path_;
  std::vector<std::vector<std::uint8_t>> versions_;
  std::vector<Change> changes_;
  std::size_t calls_ = 0;
  std::size_t nextChange_ = 0;
  std::size_t version_ = 0;  // the version written last, or being written
  std::ofstream underWay_;
  std::size_t underWayFrom_ = 0;
};

}  // namespace fuzzing
