/*
 * Implements the simulated devices as functions of virtual time: ViewAt says what is present at a
 * moment, SetFeature records a report and answers it. UpdatableDevice leaves modes and acceptance
 * to its ServedDevice and only maps the mode to an interface state. FirstCollection derives its
 * view from the UpdatableDevice it shares, so both appear and vanish together in the modes it is
 * given.
 */
#include "simulator/device_model.h"

#include <utility>

namespace sim {

std::u16string Utf16(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  // Through unsigned char first: where char is signed, byte 0xE9 would otherwise widen to 0xFFE9
  // instead of 0x00E9.
  for (char c : ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

FixedInterface::FixedInterface(InterfaceState state, std::uint64_t appearAtMs,
                               std::optional<std::uint64_t> vanishAtMs)
    : state_(std::move(state)), appearAtMs_(appearAtMs), vanishAtMs_(vanishAtMs) {}

DeviceView FixedInterface::ViewAt(std::uint64_t nowMs) {
  // The end is exclusive: with 100 and 200 it is present from 100 to 199 ms. It appears only once,
  // so the incarnation stays 1.
  const bool present = nowMs >= appearAtMs_ && (!vanishAtMs_ || nowMs < *vanishAtMs_);
  return {present ? &state_ : nullptr, 1};
}

bool FixedInterface::SetFeature(std::uint64_t, std::span<const std::uint8_t> report) {
  reports_.emplace_back(report.begin(), report.end());
  return report.size() == state_.featureReportLength;
}

// The lengths come from the members, as config's states are already moved from. This relies on
// both states being declared before behaviour_.
UpdatableDevice::UpdatableDevice(UpdatableDeviceConfig config)
    : application_(std::move(config.application)),
      bootloader_(std::move(config.bootloader)),
      keepReports_(config.keepReports),
      behaviour_({application_.featureReportLength, bootloader_.featureReportLength},
                 std::move(static_cast<ServedDeviceRules&>(config))) {}

DeviceView UpdatableDevice::ViewAt(std::uint64_t nowMs) {
  const DeviceState state = behaviour_.StateAt(nowMs);
  switch (state.mode) {
    case DeviceMode::Application:
      return {&application_, state.appearance};
    case DeviceMode::Bootloader:
      return {&bootloader_, state.appearance};
    case DeviceMode::Away:
      break;
  }
  return {nullptr, state.appearance};
}

bool UpdatableDevice::SetFeature(std::uint64_t nowMs, std::span<const std::uint8_t> report) {
  const ReportAnswer answer = behaviour_.Receive(nowMs, report);
  if (keepReports_)
    received_.push_back({nowMs, answer.mode, {report.begin(), report.end()}, answer.accepted});
  return answer.accepted;
}

FirstCollection::FirstCollection(std::shared_ptr<UpdatableDevice> device,
                                 std::set<DeviceMode> modes)
    : device_(std::move(device)), modes_(std::move(modes)) {}

DeviceView FirstCollection::ViewAt(std::uint64_t nowMs) {
  const DeviceMode mode = device_->ModeAt(nowMs);
  const DeviceView shown = device_->ViewAt(nowMs);
  if (!shown.state || !modes_.contains(mode)) return {nullptr, shown.incarnation};
  // A copy, so the device's own state keeps its path and report length. The returned pointer
  // refers to this member, which the next call overwrites.
  state_ = *shown.state;
  state_.path += "&col01";
  state_.featureReportLength = 0;
  return {&state_, shown.incarnation};
}

bool FirstCollection::SetFeature(std::uint64_t, std::span<const std::uint8_t> report) {
  reports_.emplace_back(report.begin(), report.end());
  return false;
}

std::vector<std::vector<std::uint8_t>> UpdatableDevice::AcceptedRecords() const {
  constexpr std::size_t kRecordBytes = ServedDevice::kRecordBytes;
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& r : received_)
    if (r.accepted && r.mode == DeviceMode::Bootloader)
      out.emplace_back(r.bytes.begin() + 1, r.bytes.begin() + 1 + kRecordBytes);
  return out;
}

}  // namespace sim
