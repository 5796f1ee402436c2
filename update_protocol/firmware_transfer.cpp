#include "update_protocol/firmware_transfer.h"

#include <array>
#include <vector>

#include "device_link/identity_panel.h"

namespace update_protocol {
namespace {

using device_link::Flag16;

constexpr hid::DWORD kPauseAfterCountMs = 10;
constexpr hid::DWORD kPauseAfterReportMs = 4;
constexpr hid::DWORD kSearchIntervalMs = 100;
constexpr int kSettleSearches = 5;

struct Prepared {
  TransferOutcome outcome = TransferOutcome::Done;
  std::int16_t recordCount = 0;
};

// The checks both variants make before they touch the window or the device. Capabilities that
// could not be read at the search are asked for once more: one failed call says nothing about
// the device.
Prepared Prepare(UpdateContext& ctx, const FirmwareImage& image) {
  if (!ctx.link.DeviceFound.IsSet()) return {TransferOutcome::NoDevice, 0};
  if (!ctx.link.CapsRead) device_link::ReadDeviceCaps(ctx.api, ctx.link);
  if (!ctx.link.CapsRead) return {TransferOutcome::CapsUnreadable, 0};
  if (!FitsDataReport(ctx.link.FeatureReportLength()))
    return {TransferOutcome::DeviceCannotTakeReports, 0};
  if (image.FullRecords() == 0) return {TransferOutcome::ImageNoFullRecord, 0};
  return {TransferOutcome::Done, image.RecordCount()};
}

void ShowEmptyBar(ui::Window& window) {
  window.SetVisible(kProgressBar, true);
  window.SetWidthTwips(kProgressBar, 0);
}

void ShowProgress(UpdateContext& ctx, std::int32_t sent, std::int16_t recordCount) {
  ctx.window.SetWidthTwips(kProgressBar,
                           ProgressWidth(sent, ctx.link.ProgressFullWidth, recordCount));
  ctx.window.RepaintNow(kProgressBar);
}

hid::Result SendReport(UpdateContext& ctx, std::vector<std::uint8_t>& report) {
  return ctx.api.HidD_SetFeature(ctx.link.FeatureHandle.Get(), report.data(),
                                 static_cast<hid::ULONG>(ctx.link.FeatureReportLength()));
}

// Lets the user's events through; false when the window has closed meanwhile.
bool LetEventsThrough(ui::Window& window) {
  window.ProcessPendingEvents();
  return window.IsOpen();
}

bool ProbeDevice(UpdateContext& ctx) {
  std::array<std::uint8_t, device_link::kIdentityBufferBytes> probe{};
  return ctx.api.HidD_GetManufacturerString(ctx.link.QueryHandle.Get(), probe.data(),
                                            hid::kStringQueryBytes) != 0;
}

// After the stream the device restarts: five searches 100 ms apart, the pair closed before
// each so no handle of one search outlives the next.
void Settle(UpdateContext& ctx) {
  for (int i = 0; i < kSettleSearches; ++i) {
    ctx.link.ClosePair();
    ctx.api.Sleep(kSearchIntervalMs);
    ctx.Search();
    ctx.ShowIdentity();
  }
}

SendFlashResult Failed(TransferOutcome outcome) { return {Flag16::False(), outcome}; }

}  // namespace

bool IsPermanent(TransferOutcome outcome) {
  switch (outcome) {
    case TransferOutcome::ImageNoFullRecord:
    case TransferOutcome::ImageTooLong:
    case TransferOutcome::ImageUnreadable:
    case TransferOutcome::DeviceCannotTakeReports:
      return true;
    default:
      return false;
  }
}

TransferOutcome OutcomeFor(ImageProblem problem) {
  switch (problem) {
    case ImageProblem::None:
      return TransferOutcome::Done;
    case ImageProblem::NoFullRecord:
      return TransferOutcome::ImageNoFullRecord;
    case ImageProblem::TooLong:
      return TransferOutcome::ImageTooLong;
    case ImageProblem::Unreadable:
      break;
  }
  return TransferOutcome::ImageUnreadable;
}

Flag16 UpdateContext::Search() {
  link.DeviceFound = device_link::FindTheHid(api, link, settings.matchRule);
  return link.DeviceFound;
}

void UpdateContext::ShowIdentity() {
  device_link::ShowDeviceIdentity(api, link, window, settings.identity, codePage);
}

float ProgressWidth(std::int32_t sent, std::int16_t fullWidth, std::int16_t recordCount) {
  const std::int32_t product = sent * std::int32_t{fullWidth};
  return static_cast<float>(static_cast<double>(product) / static_cast<double>(recordCount));
}

TransferOutcome FirmwareTransfer(UpdateContext& ctx, const FirmwareImage& image) {
  const Prepared prepared = Prepare(ctx, image);
  if (prepared.outcome != TransferOutcome::Done) return prepared.outcome;
  std::vector<std::uint8_t> report =
      MakeReportBuffer(ctx.settings.dataBufferBytes, ctx.link.FeatureReportLength());
  ShowEmptyBar(ctx.window);
  RecordStream stream(image);

  FirmwareRecord record{};
  std::int32_t sent = 0;
  while (stream.Next(record)) {
    FillFirmwareDataReport(report, ctx.settings.dataLeadByte, record);
    SendReport(ctx, report);  // the single pass does not look at the answer
    ++sent;
    ShowProgress(ctx, sent, prepared.recordCount);
    if (!LetEventsThrough(ctx.window)) return TransferOutcome::WindowClosed;
  }
  ctx.link.ClosePair();
  ctx.window.Close();
  return TransferOutcome::Done;
}

SendFlashResult SendFlashData(UpdateContext& ctx, const FirmwareImage& image) {
  const Prepared prepared = Prepare(ctx, image);
  if (prepared.outcome != TransferOutcome::Done) return Failed(prepared.outcome);
  std::vector<std::uint8_t> report =
      MakeReportBuffer(ctx.settings.dataBufferBytes, ctx.link.FeatureReportLength());
  ctx.api.Sleep(kPauseAfterCountMs);
  ShowEmptyBar(ctx.window);
  if (!ProbeDevice(ctx)) return Failed(TransferOutcome::ProbeFailed);
  ctx.window.SetCaption(ctx.settings.upgradeButton, kCaptionUpdating);
  RecordStream stream(image);

  FirmwareRecord record{};
  std::int32_t sent = 0;
  while (stream.Next(record)) {
    FillFirmwareDataReport(report, ctx.settings.dataLeadByte, record);
    if (SendReport(ctx, report) == 0) {
      ctx.window.SetWidthTwips(kProgressBar, 0);
      ctx.link.ClosePair();
      return Failed(TransferOutcome::ReportRejected);
    }
    ctx.api.Sleep(kPauseAfterReportMs);
    ++sent;
    ShowProgress(ctx, sent, prepared.recordCount);
    if (!LetEventsThrough(ctx.window)) return Failed(TransferOutcome::WindowClosed);
  }
  ctx.window.SetCaption(ctx.settings.upgradeButton, kCaptionFinishing);
  ctx.window.SetWidthTwips(kProgressBar, 0);
  ctx.link.ClosePair();
  Settle(ctx);
  ctx.link.ClosePair();
  ctx.link.DeviceFound = Flag16::False();
  if (!WaitForDevice(ctx)) return Failed(TransferOutcome::WindowClosed);
  return {Flag16::True(), TransferOutcome::Done};
}

bool WaitForDevice(UpdateContext& ctx) {
  while (!ctx.link.DeviceFound.IsSet()) {
    if (!LetEventsThrough(ctx.window)) return false;
    ctx.api.Sleep(kSearchIntervalMs);
    ctx.Search();
    ctx.ShowIdentity();
  }
  return true;
}

}  // namespace update_protocol
