/*
 * Streams a firmware image to a HID device as feature reports, one per 40-byte record, and passes
 * progress to a view. A Run brackets one command: it marks the session busy, obtains the image and
 * checks it up front, and its destructor releases the session. Both transfer functions share the
 * same preparation; one ignores the device's answers and finishes, the other stops at the first
 * rejected report and ends by waiting for the device to return. They work on the session's shared
 * link, whose DeviceFound flag every search overwrites, so a search has to come before a transfer.
 */
#include "update_protocol/firmware_transfer.h"

#include <array>
#include <cmath>
#include <vector>

#include "update_protocol/reports.h"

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

// The checks both variants make before they touch the window or the device.
Prepared Prepare(UpdateSession& session, const FirmwareImage& image) {
  device_link::DeviceLink& link = session.Link();
  if (!link.DeviceFound.IsSet()) return {TransferOutcome::NoDevice, 0};
  if (!session.CapsKnown()) return {TransferOutcome::CapsUnreadable, 0};
  // The length is used only after CapsKnown has returned true, so this test must follow it. A
  // length of 40 is refused, since the lead byte and a record need 41.
  if (!FitsDataReport(link.FeatureReportLength()))
    return {TransferOutcome::DeviceCannotTakeReports, 0};
  if (image.FullRecords() == 0) return {TransferOutcome::ImageNoFullRecord, 0};
  // The count is one above the full records: a 100-byte image has two full records and a count of
  // 3, so progress ends at 2 of 3 and the 20-byte tail is not sent.
  return {TransferOutcome::Done, image.RecordCount()};
}

// One buffer serves a whole stream: each fill rewrites offsets 0 to 40 and leaves the zeros after
// them untouched.
std::vector<std::uint8_t> DataReportBuffer(UpdateSession& session) {
  return MakeReportBuffer(session.Settings().dataBufferBytes, session.Link().FeatureReportLength());
}

// After the stream the device restarts: five searches 100 ms apart, the pair closed before
// each so no handle of one search outlives the next.
void Settle(UpdateSession& session) {
  // A successful search does not end the loop early, so it sleeps 500 ms in total, and the session
  // passes no events meanwhile.
  for (int i = 0; i < kSettleSearches; ++i) {
    session.Link().ClosePair();
    session.Sleep(kSearchIntervalMs);
    session.Search();
    session.ShowIdentity();
  }
}

SendFlashResult Failed(TransferOutcome outcome) { return {outcome}; }

}  // namespace

// The link, the interfaces and the settings are kept by reference and must outlive the session;
// the image path is worked out once, here.
UpdateSession::UpdateSession(const SessionServices& services, const ProgramSettings& settings)
    : api_(services.api),
      view_(services.view),
      link_(services.link),
      codePage_(services.codePage),
      timer_(services.timer),
      choice_(services.choice),
      settings_(settings),
      imagePath_(services.otherImage.empty()
                     ? ImagePath(services.programFolder, settings.imageFileName)
                     : services.otherImage),
      image_(services.image) {}

Flag16 UpdateSession::Search() {
  link_.DeviceFound = device_link::FindTheHid(api_, link_, settings_.matchRule, choice_);
  return link_.DeviceFound;
}

void UpdateSession::ShowIdentity() {
  device_link::ShowDeviceIdentity(api_, link_, view_, settings_.identity, codePage_);
}

void UpdateSession::FirstSearch() {
  Search();
  ShowIdentity();
}

bool UpdateSession::CapsKnown() {
  if (!link_.CapsRead) device_link::ReadDeviceCaps(api_, link_);
  return link_.CapsRead;
}

hid::Result UpdateSession::SendFeatureReport(std::span<std::uint8_t> report) {
  // The device's length decides how many bytes are read, so the buffer must hold at least that
  // many, which MakeReportBuffer ensures for data reports.
  return api_.HidD_SetFeature(link_.FeatureHandle.Get(), report.data(),
                              static_cast<hid::ULONG>(link_.FeatureReportLength()));
}

bool UpdateSession::ProbeDevice() {
  std::array<std::uint8_t, device_link::kIdentityBufferBytes> probe{};
  // The string is discarded; only a non-zero result counts as an answer.
  return api_.HidD_GetManufacturerString(link_.QueryHandle.Get(), probe.data(),
                                         hid::kStringQueryBytes) != 0;
}

void UpdateSession::SendBootloaderEntryReport() {
  std::vector<std::uint8_t> report = BootloaderEntryReport(
      link_.FeatureReportLength(), settings_.entryGuard, settings_.entryBufferBytes);
  SendFeatureReport(report);
  view_.EntryReportSent();
}

UpdateSession::Run::Run(UpdateSession& session, Command command) : session_(session) {
  // A transfer lets events through, so a second click can come in during a run.
  if (session_.running_ || !session_.link_.DeviceFound.IsTrue()) {
    refusal_ = TransferOutcome::NoDevice;
    return;
  }
  // From here on the destructor has something to undo. A second Run refused above keeps begun_
  // false, so its end does not clear the first one's running_ flag.
  begun_ = true;
  session_.command_ = command;
  session_.running_ = true;
  session_.timer_.Raise();
  session_.view_.BeginBusy(kBusyReason);
  if (session_.image_ != nullptr) {
    image_ = session_.image_;
  } else {
    // image_ points into snapshot_, which lives as long as the Run. It is null after a refusal, so
    // callers check Refusal() before Image() dereferences it.
    snapshot_.emplace(TakeImageSnapshot(session_.imagePath_));
    image_ = snapshot_->Image();
    refusal_ = snapshot_->Problem();
  }
  // Runs only when the image is usable, so an image problem is the one shown if both would fail.
  if (refusal_ == TransferOutcome::Done && command == Command::Upgrade)
    refusal_ = CheckEntryReport();
  if (refusal_ != TransferOutcome::Done) session_.ShowProblem(refusal_);
}

UpdateSession::Run::~Run() {
  if (!begun_) return;
  session_.view_.EndBusy();
  session_.timer_.Restore();
  session_.running_ = false;
}

// Done when the device can take the entry report: its capabilities are known and the report
// fits.
TransferOutcome UpdateSession::Run::CheckEntryReport() {
  if (!session_.CapsKnown()) return TransferOutcome::CapsUnreadable;
  if (!FitsEntryReport(session_.link_.FeatureReportLength()))
    return TransferOutcome::DeviceCannotTakeReports;
  return TransferOutcome::Done;
}

float ProgressWidth(std::int32_t sent, std::int16_t fullWidth, std::int16_t recordCount) {
  // The product fits 32 bits: at most 32,766 records times 32,767 gives 1,073,643,522. With 2
  // sent, full width 300 and count 3 the result is 600 / 3 = 200.
  const std::int32_t product = sent * std::int32_t{fullWidth};
  return static_cast<float>(static_cast<double>(product) / static_cast<double>(recordCount));
}

TransferOutcome FirmwareTransfer(UpdateSession& session, const FirmwareImage& image) {
  const Prepared prepared = Prepare(session, image);
  if (prepared.outcome != TransferOutcome::Done) return prepared.outcome;
  std::vector<std::uint8_t> report = DataReportBuffer(session);
  session.View().ShowProgressStart();
  RecordStream stream(image);

  FirmwareRecord record{};
  std::int32_t sent = 0;
  while (stream.Next(record)) {
    FillFirmwareDataReport(report, session.Settings().dataLeadByte, record);
    session.SendFeatureReport(report);  // the single pass does not look at the answer
    ++sent;
    session.View().ShowProgress(sent, prepared.recordCount);
    if (!session.LetEventsThrough()) return TransferOutcome::Stopped;
  }
  session.Link().ClosePair();
  session.View().Finish();
  return TransferOutcome::Done;
}

SendFlashResult SendFlashData(UpdateSession& session, const FirmwareImage& image) {
  const Prepared prepared = Prepare(session, image);
  if (prepared.outcome != TransferOutcome::Done) return Failed(prepared.outcome);
  std::vector<std::uint8_t> report = DataReportBuffer(session);
  session.Sleep(kPauseAfterCountMs);
  session.View().ShowProgressStart();
  if (!session.ProbeDevice()) return Failed(TransferOutcome::ProbeFailed);
  session.View().ShowStatus(kCaptionUpdating);
  RecordStream stream(image);

  FirmwareRecord record{};
  std::int32_t sent = 0;
  while (stream.Next(record)) {
    FillFirmwareDataReport(report, session.Settings().dataLeadByte, record);
    if (session.SendFeatureReport(report) == 0) {
      session.View().ClearProgress();
      session.Link().ClosePair();
      return Failed(TransferOutcome::ReportRejected);
    }
    session.Sleep(kPauseAfterReportMs);
    ++sent;
    session.View().ShowProgress(sent, prepared.recordCount);
    if (!session.LetEventsThrough()) return Failed(TransferOutcome::Stopped);
  }
  session.View().ShowStatus(kCaptionFinishing);
  session.View().ClearProgress();
  session.Link().ClosePair();
  Settle(session);
  session.Link().ClosePair();
  // Settle may have left DeviceFound set although the pair is now closed; clearing it makes
  // WaitForDevice search again instead of returning Done at once.
  session.Link().DeviceFound = Flag16::False();
  return {WaitForDevice(session)};
}

TransferOutcome WaitForDevice(UpdateSession& session) {
  if (session.Link().DeviceFound.IsSet()) return TransferOutcome::Done;
  return session.WaitForDevice({.intervalMs = kSearchIntervalMs, .looksFirst = false},
                               UpdateSession::Events::Responsive, [&session] {
                                 session.Search();
                                 session.ShowIdentity();
                                 return session.Link().DeviceFound.IsSet();
                               });
}

}  // namespace update_protocol
