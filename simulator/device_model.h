// Simulated HID devices: what the virtual platform lists, and how a device answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "simulator/served_device.h"

namespace sim {

// Faults a test can switch on for one interface.
struct InterfaceFaults {
  bool openRefused = false;            // every CreateFileA fails
  bool overlappedOpenRefused = false;  // only the FILE_FLAG_OVERLAPPED open fails
  bool attributesFail = false;
  bool manufacturerFails = false;
  bool productFails = false;
  bool serialFails = false;
  bool preparsedFails = false;
  bool capsFail = false;
  bool detailFails = false;  // the second detail call fails and writes nothing
  // The size query reports this instead of the real needed size (an interface that vanished
  // between listing and query); -1 leaves the caller's variable untouched.
  std::optional<std::int64_t> sizeQueryReports;
};

// What an interface shows while it is present in one mode.
struct InterfaceState {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t version = 0;
  std::u16string manufacturer;
  std::u16string product;
  std::u16string serial;
  std::uint16_t featureReportLength = 0;
  InterfaceFaults faults;
};

// A device as the platform sees it at one moment.
struct DeviceView {
  const InterfaceState* state = nullptr;  // null: absent
  std::uint64_t incarnation = 0;          // changes each time the device (re)appears
};

class Device {
 public:
  virtual ~Device() = default;
  virtual DeviceView ViewAt(std::uint64_t nowMs) = 0;
  // A feature report sent to the incarnation that is present now; nonzero when accepted.
  virtual bool SetFeature(std::uint64_t nowMs, std::span<const std::uint8_t> report) = 0;
};

// An interface that is present from appearAt until vanishAt and accepts every report of its
// feature report length.
class FixedInterface final : public Device {
 public:
  explicit FixedInterface(InterfaceState state, std::uint64_t appearAtMs = 0,
                          std::optional<std::uint64_t> vanishAtMs = std::nullopt);
  DeviceView ViewAt(std::uint64_t nowMs) override;
  bool SetFeature(std::uint64_t nowMs, std::span<const std::uint8_t> report) override;

  InterfaceState& State() { return state_; }
  const std::vector<std::vector<std::uint8_t>>& Reports() const { return reports_; }

 private:
  InterfaceState state_;
  std::uint64_t appearAtMs_;
  std::optional<std::uint64_t> vanishAtMs_;
  std::vector<std::vector<std::uint8_t>> reports_;
};

struct ReceivedReport {
  std::uint64_t atMs = 0;
  DeviceMode mode = DeviceMode::Application;
  std::vector<std::uint8_t> bytes;  // as long as the length it was sent with
  bool accepted = false;
};

// The served device (served_device.h) as the platform lists it: what it shows in each mode,
// with the report lengths the behaviour goes by.
struct UpdatableDeviceConfig : ServedDeviceRules {
  InterfaceState application;
  InterfaceState bootloader;
  bool keepReports = true;  // off: count only (long benchmark runs)
};

class UpdatableDevice final : public Device {
 public:
  explicit UpdatableDevice(UpdatableDeviceConfig config);
  DeviceView ViewAt(std::uint64_t nowMs) override;
  bool SetFeature(std::uint64_t nowMs, std::span<const std::uint8_t> report) override;

  DeviceMode ModeAt(std::uint64_t nowMs) { return behaviour_.ModeAt(nowMs); }
  const std::vector<ReceivedReport>& Received() const { return received_; }
  // The payloads of the accepted data reports (bytes 1 to 40), in the order they arrived.
  std::vector<std::vector<std::uint8_t>> AcceptedRecords() const;
  std::size_t DataReportsReceived() const { return behaviour_.BootloaderReports(); }
  std::size_t EntryReportsAccepted() const { return behaviour_.EntryReportsAccepted(); }
  std::size_t RestartsIntoApplication() const { return behaviour_.RestartsIntoApplication(); }
  // What the device shows in each mode; its faults may be switched on at any time.
  InterfaceState& Application() { return application_; }
  InterfaceState& Bootloader() { return bootloader_; }

 private:
  InterfaceState application_;
  InterfaceState bootloader_;
  bool keepReports_;
  ServedDevice behaviour_;
  std::vector<ReceivedReport> received_;
};

// The first of two top-level collections of a served device, in the modes given. Windows
// lists each top-level collection of a device as an interface of its own, under the device's
// IDs and strings and with a path of its own; this one has no feature reports
// (FeatureReportByteLength 0) and refuses every feature report. Added before the device, it
// is listed before it, as Windows lists col01 before col02.
class FirstCollection final : public Device {
 public:
  FirstCollection(std::shared_ptr<UpdatableDevice> device, std::set<DeviceMode> modes);
  DeviceView ViewAt(std::uint64_t nowMs) override;
  bool SetFeature(std::uint64_t nowMs, std::span<const std::uint8_t> report) override;

  const std::vector<std::vector<std::uint8_t>>& Reports() const { return reports_; }

 private:
  std::shared_ptr<UpdatableDevice> device_;
  std::set<DeviceMode> modes_;
  InterfaceState state_;  // what the device shows in its present mode, less its reports
  std::vector<std::vector<std::uint8_t>> reports_;
};

std::u16string Utf16(std::string_view ascii);

}  // namespace sim
