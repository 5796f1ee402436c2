/*
 * Runs the device as a state machine on the times its caller passes in. StateAt() and Receive()
 * first call Settle(), which carries out a vanishing or return that has come due, and Receive()
 * then judges the report by the resulting mode. Restart() only stores the due times, so the mode
 * changes when a later call settles.
 */
#include "simulator/served_device.h"

#include <algorithm>
#include <utility>

namespace sim {

ServedDevice::ServedDevice(ReportLengths lengths, ServedDeviceRules rules)
    : lengths_(lengths), rules_(std::move(rules)) {
  if (rules_.appearAtMs == 0) {
    Appear(rules_.startMode);
  } else {
    nextMode_ = rules_.startMode;
    returnAtMs_ = rules_.appearAtMs;
  }
}

void ServedDevice::Appear(DeviceMode mode) {
  mode_ = mode;
  ++appearance_;
  // A bootloader that has just started waits for the image's first record.
  inARow_ = 0;
  // The first start in application mode is not counted, as the bootloader has received nothing by
  // then.
  if (mode_ == DeviceMode::Application && bootloaderReports_ > 0) ++backToApplication_;
}

void ServedDevice::Settle(std::uint64_t nowMs) {
  // Vanishing is tested before returning, so one late call can do both: with 1050 and 3050 due, a
  // call at 5000 finds the device back, and only the new appearance number shows it was away.
  if (vanishAtMs_ && nowMs >= *vanishAtMs_) {
    mode_ = DeviceMode::Away;
    vanishAtMs_.reset();
  }
  if (mode_ == DeviceMode::Away && returnAtMs_ && nowMs >= *returnAtMs_) {
    returnAtMs_.reset();
    Appear(nextMode_);
  }
}

DeviceState ServedDevice::StateAt(std::uint64_t nowMs) {
  Settle(nowMs);
  return {mode_, appearance_};
}

std::optional<std::uint64_t> ServedDevice::NextChangeAt() const {
  // The vanishing comes first, as the return is never due before it.
  return vanishAtMs_ ? vanishAtMs_ : returnAtMs_;
}

// One restart at a time: a report that would restart a device already on its way out only
// gets its answer.
bool ServedDevice::Restart(std::uint64_t nowMs, DeviceMode into,
                           std::optional<std::uint64_t> awayMs) {
  if (vanishAtMs_) return false;
  // An entry report at 1000 with resetAfterMs 50 and 2000 away vanishes at 1050 and returns at
  // 3050. Without awayMs no return is set, and the device stays away.
  vanishAtMs_ = nowMs + rules_.resetAfterMs;
  nextMode_ = into;
  if (awayMs)
    returnAtMs_ = *vanishAtMs_ + *awayMs;
  else
    returnAtMs_.reset();
  return true;
}

bool ServedDevice::IsEntryReport(std::span<const std::uint8_t> report) const {
  const auto& guard = rules_.entryGuard;
  return report.size() == lengths_.application && report.size() >= 1 + guard.size() &&
         report[0] == rules_.entryReportId &&
         std::equal(guard.begin(), guard.end(), report.begin() + 1);
}

bool ServedDevice::IsDataReport(std::span<const std::uint8_t> report) const {
  constexpr std::size_t kPastRecord = 1 + kRecordBytes;
  // The size tests come first, so the later ones never read past a short report.
  return report.size() == lengths_.bootloader && report.size() >= kPastRecord &&
         report[0] == rules_.dataReportId &&
         std::all_of(report.begin() + kPastRecord, report.end(), [](auto b) { return b == 0; });
}

ReportAnswer ServedDevice::TakeEntryReport(std::uint64_t nowMs,
                                           std::span<const std::uint8_t> report) {
  ReportAnswer answer{.mode = DeviceMode::Application};
  answer.wellFormed = answer.accepted = IsEntryReport(report);
  if (answer.accepted) {
    ++entries_;
    const auto away = rules_.staysAwayAfterEntry
                          ? std::nullopt
                          : std::optional<std::uint64_t>(rules_.restartToBootloaderMs);
    answer.restarts = Restart(nowMs, DeviceMode::Bootloader, away);
  }
  return answer;
}

ReportAnswer ServedDevice::TakeDataReport(std::uint64_t nowMs,
                                          std::span<const std::uint8_t> report) {
  // Malformed reports take a number too, which matters when choosing numbers for
  // rejectDataReports.
  ReportAnswer answer{.mode = DeviceMode::Bootloader, .number = ++bootloaderReports_};
  answer.wellFormed = IsDataReport(report);
  answer.accepted = answer.wellFormed && !rules_.rejectDataReports.contains(answer.number);
  if (!answer.accepted) {
    inARow_ = 0;  // the bootloader starts over at the image's first record
    return answer;
  }
  // The count is at least 1 here, so a recordsPerImage of 0 never matches.
  if (++inARow_ == rules_.recordsPerImage) {
    inARow_ = 0;
    answer.restarts = Restart(nowMs, DeviceMode::Application, rules_.restartToApplicationMs);
  }
  return answer;
}

ReportAnswer ServedDevice::Receive(std::uint64_t nowMs, std::span<const std::uint8_t> report) {
  Settle(nowMs);
  switch (mode_) {
    case DeviceMode::Application:
      return TakeEntryReport(nowMs, report);
    case DeviceMode::Bootloader:
      return TakeDataReport(nowMs, report);
    case DeviceMode::Away:
      break;
  }
  // While away, the report is not accepted and no counter moves.
  return {};
}

}  // namespace sim
