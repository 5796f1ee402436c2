// The served device's behaviour, once for every emulation of it: the simulated platform, the
// stand-in hid.dll of the Wine tests and the uhid emulator. Plain C++ without a clock or a
// platform: every call is given the time, in milliseconds on the caller's clock, which must
// never go back.
//
// The device starts in application mode (or its bootloader). The entry report (its report ID
// and the guard in bytes 1 to 3, at exactly the application's report length) restarts it: a
// moment after its answer it vanishes, and after a delay it comes back in its bootloader. The
// bootloader numbers every report it receives from 1; a data report (the data report ID in
// byte 0, a record in bytes 1 to 40, zeros after it, at exactly the bootloader's report
// length) is accepted unless its number was chosen for refusal. A refusal makes it start over
// at the image's first record; after a whole image accepted in a row it restarts into the
// application.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>

namespace sim {

enum class DeviceMode { Application, Bootloader, Away };

// Each mode's feature report length, report ID byte included.
struct ReportLengths {
  std::size_t application = 0;
  std::size_t bootloader = 0;
};

struct ServedDeviceRules {
  std::uint8_t entryReportId = 8;
  std::array<std::uint8_t, 3> entryGuard{};
  std::uint8_t dataReportId = 0;
  DeviceMode startMode = DeviceMode::Application;
  std::uint64_t appearAtMs = 0;
  // From the answer to a report that restarts the device until it vanishes: hardware
  // finishes the transfer before it resets.
  std::uint64_t resetAfterMs = 0;
  std::uint64_t restartToBootloaderMs = 2000;   // away after the entry report
  std::uint64_t restartToApplicationMs = 2000;  // away after the whole image
  bool staysAwayAfterEntry = false;             // a device that never comes back
  // Accepted data reports in a row, from the image's first record, after which the bootloader
  // restarts into the application; 0 stays in the bootloader.
  std::size_t recordsPerImage = 0;
  std::set<std::size_t> rejectDataReports;  // numbers of reports the bootloader received
};

struct DeviceState {
  DeviceMode mode = DeviceMode::Away;
  std::uint64_t appearance = 0;  // a new one each time the device (re)appears
};

struct ReportAnswer {
  bool accepted = false;
  DeviceMode mode = DeviceMode::Away;  // the mode that received the report
  // The report has the form its mode takes (an entry report, a data report), accepted or not.
  bool wellFormed = false;
  std::size_t number = 0;  // in the bootloader, the report's number from 1; 0 elsewhere
  bool restarts = false;   // the device vanishes resetAfterMs after this answer
};

class ServedDevice {
 public:
  static constexpr std::size_t kRecordBytes = 40;

  ServedDevice(ReportLengths lengths, ServedDeviceRules rules);

  DeviceState StateAt(std::uint64_t nowMs);
  DeviceMode ModeAt(std::uint64_t nowMs) { return StateAt(nowMs).mode; }
  // When the device is next due to vanish or come back, as of the last call; nullopt when it
  // stays as it is.
  std::optional<std::uint64_t> NextChangeAt() const;
  // A feature report, as long as the length it was sent with.
  ReportAnswer Receive(std::uint64_t nowMs, std::span<const std::uint8_t> report);

  std::size_t BootloaderReports() const { return bootloaderReports_; }
  std::size_t EntryReportsAccepted() const { return entries_; }
  std::size_t RestartsIntoApplication() const { return backToApplication_; }
  const ServedDeviceRules& Rules() const { return rules_; }
  const ReportLengths& Lengths() const { return lengths_; }

 private:
  void Settle(std::uint64_t nowMs);
  void Appear(DeviceMode mode);
  bool Restart(std::uint64_t nowMs, DeviceMode into, std::optional<std::uint64_t> awayMs);
  bool IsEntryReport(std::span<const std::uint8_t> report) const;
  bool IsDataReport(std::span<const std::uint8_t> report) const;
  ReportAnswer TakeEntryReport(std::uint64_t nowMs, std::span<const std::uint8_t> report);
  ReportAnswer TakeDataReport(std::uint64_t nowMs, std::span<const std::uint8_t> report);

  ReportLengths lengths_;
  ServedDeviceRules rules_;
  DeviceMode mode_ = DeviceMode::Away;
  // The restart under way: the device vanishes at vanishAtMs_ and, unless it stays away,
  // comes back in nextMode_ at returnAtMs_.
  std::optional<std::uint64_t> vanishAtMs_;
  std::optional<std::uint64_t> returnAtMs_;
  DeviceMode nextMode_ = DeviceMode::Application;
  std::uint64_t appearance_ = 0;
  std::size_t bootloaderReports_ = 0;
  std::size_t inARow_ = 0;
  std::size_t entries_ = 0;
  std::size_t backToApplication_ = 0;
};

}  // namespace sim
