// What the fuzz input makes of the simulated platform: the devices listed, what each shows
// each time it appears, when it vanishes, and which platform calls fail. The world is hostile
// until it heals (if ever): from then on no call fails, every device shows its plain look and
// only the served device's own restarts take it away.
#pragma once

#include <cstdint>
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

}  // namespace fuzzing
