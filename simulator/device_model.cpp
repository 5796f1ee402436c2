#include "simulator/device_model.h"

#include <algorithm>

namespace sim {

std::u16string Utf16(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  for (char c : ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

FixedInterface::FixedInterface(InterfaceState state, std::uint64_t appearAtMs,
                               std::optional<std::uint64_t> vanishAtMs)
    : state_(std::move(state)), appearAtMs_(appearAtMs), vanishAtMs_(vanishAtMs) {}

DeviceView FixedInterface::ViewAt(std::uint64_t nowMs) {
  const bool present = nowMs >= appearAtMs_ && (!vanishAtMs_ || nowMs < *vanishAtMs_);
  return {present ? &state_ : nullptr, 1};
}

bool FixedInterface::SetFeature(std::uint64_t, std::span<const std::uint8_t> report) {
  reports_.emplace_back(report.begin(), report.end());
  return report.size() == state_.featureReportLength;
}

UpdatableDevice::UpdatableDevice(UpdatableDeviceConfig config)
    : config_(std::move(config)), mode_(config_.startMode) {
  if (config_.appearAtMs > 0) {
    mode_ = DeviceMode::Away;
    nextMode_ = config_.startMode;
    returnAtMs_ = config_.appearAtMs;
  }
}

void UpdatableDevice::Settle(std::uint64_t nowMs) {
  if (mode_ == DeviceMode::Away && returnAtMs_ && nowMs >= *returnAtMs_) {
    mode_ = nextMode_;
    returnAtMs_.reset();
    ++incarnation_;
    if (mode_ == DeviceMode::Application && dataReports_ > 0) ++backToApplication_;
  }
}

DeviceMode UpdatableDevice::ModeAt(std::uint64_t nowMs) {
  Settle(nowMs);
  return mode_;
}

DeviceView UpdatableDevice::ViewAt(std::uint64_t nowMs) {
  Settle(nowMs);
  switch (mode_) {
    case DeviceMode::Application:
      return {&config_.application, incarnation_};
    case DeviceMode::Bootloader:
      return {&config_.bootloader, incarnation_};
    case DeviceMode::Away:
      break;
  }
  return {nullptr, incarnation_};
}

void UpdatableDevice::LeaveFor(DeviceMode next, std::uint64_t returnAtMs, bool returns) {
  mode_ = DeviceMode::Away;
  nextMode_ = next;
  if (returns)
    returnAtMs_ = returnAtMs;
  else
    returnAtMs_.reset();
}

bool UpdatableDevice::TakeEntryReport(std::span<const std::uint8_t> report) const {
  return report.size() == config_.application.featureReportLength && report.size() >= 4 &&
         report[0] == 8 &&
         std::equal(config_.entryGuard.begin(), config_.entryGuard.end(), report.begin() + 1);
}

bool UpdatableDevice::TakeDataReport(std::span<const std::uint8_t> report) {
  ++dataReports_;
  const bool wellFormed = report.size() == config_.bootloader.featureReportLength &&
                          report.size() >= 41 && report[0] == config_.dataReportId;
  if (!wellFormed || config_.rejectDataReports.contains(dataReports_)) {
    inARow_ = 0;  // the bootloader starts over at the image's first record
    return false;
  }
  ++inARow_;
  return true;
}

void UpdatableDevice::Keep(std::uint64_t nowMs, DeviceMode mode,
                           std::span<const std::uint8_t> report, bool accepted) {
  if (config_.keepReports)
    received_.push_back({nowMs, mode, {report.begin(), report.end()}, accepted});
}

bool UpdatableDevice::SetFeature(std::uint64_t nowMs, std::span<const std::uint8_t> report) {
  Settle(nowMs);
  const DeviceMode mode = mode_;
  bool accepted = false;
  if (mode == DeviceMode::Application) {
    accepted = TakeEntryReport(report);
    if (accepted) {
      ++entries_;
      LeaveFor(DeviceMode::Bootloader, nowMs + config_.restartToBootloaderMs,
               !config_.staysAwayAfterEntry);
    }
  } else if (mode == DeviceMode::Bootloader) {
    accepted = TakeDataReport(report);
    if (accepted && config_.recordsPerImage > 0 && inARow_ == config_.recordsPerImage) {
      inARow_ = 0;
      LeaveFor(DeviceMode::Application, nowMs + config_.restartToApplicationMs, true);
    }
  }
  Keep(nowMs, mode, report, accepted);
  return accepted;
}

std::vector<std::vector<std::uint8_t>> UpdatableDevice::AcceptedRecords() const {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& r : received_)
    if (r.accepted && r.mode == DeviceMode::Bootloader && r.bytes.size() >= 41)
      out.emplace_back(r.bytes.begin() + 1, r.bytes.begin() + 41);
  return out;
}

}  // namespace sim
