/*
 * Sends a firmware image to a HID device as feature reports of one record each, and keeps the
 * window in step. Both transfers run the same checks, then loop: take a record, fill the one
 * buffer, send it, move the bar, let events through. One ignores the answers and ends by closing
 * the window; the other stops at the first refused report and, after the stream, searches until
 * the device is back. They share the session's device link: a search must have set DeviceFound
 * before a transfer starts, and the capabilities supply the length of every report sent.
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
// Paces both the searches after the stream and the open-ended wait; with five settle searches, the
// sleeps in Settle alone take 500 ms.
constexpr hid::DWORD kSearchIntervalMs = 100;
constexpr int kSettleSearches = 5;

// The count stays 0 unless the outcome is Done, so callers test the outcome before they divide by
// it.
struct Prepared {
  TransferOutcome outcome = TransferOutcome::Done;
  std::int16_t recordCount = 0;
};

// The checks both variants make before they touch the window or the device.
Prepared Prepare(UpdateSession& session, const FirmwareImage& image) {
  device_link::DeviceLink& link = session.Link();
  // The order matters: capabilities are only asked of a device that was found, and the report
  // length is only judged once they are known.
  if (!link.DeviceFound.IsSet()) return {TransferOutcome::NoDevice, 0};
  if (!session.CapsKnown()) return {TransferOutcome::CapsUnreadable, 0};
  if (!FitsDataReport(link.FeatureReportLength()))
    return {TransferOutcome::DeviceCannotTakeReports, 0};
  if (image.FullRecords() == 0) return {TransferOutcome::ImageNoFullRecord, 0};
  // The count is one more than the full records, so 100 records give 101; with at least one record
  // it is never below 2.
  return {TransferOutcome::Done, image.RecordCount()};
}

void ShowEmptyBar(UpdateSession& session) {
  const ui::ControlId bar = session.Controls().progressBar;
  session.Window().SetVisible(bar, true);
  session.Window().SetWidthTwips(bar, 0);
}

void ShowProgress(UpdateSession& session, std::int32_t sent, std::int16_t recordCount) {
  if (SessionObserver* observer = session.Observer()) observer->RecordsSent(sent, recordCount);
  const ui::ControlId bar = session.Controls().progressBar;
  session.Window().SetWidthTwips(
      bar, ProgressWidth(sent, session.Link().ProgressFullWidth, recordCount));
  // The sending loop keeps the thread busy, so the new width is painted at once instead of waiting
  // for the next round of events.
  session.Window().RepaintNow(bar);
}

std::vector<std::uint8_t> DataReportBuffer(UpdateSession& session) {
  return MakeReportBuffer(session.Settings().dataBufferBytes, session.Link().FeatureReportLength());
}

// After the stream the device restarts: five searches 100 ms apart, the pair closed before
// each so no handle of one search outlives the next.
void Settle(UpdateSession& session) {
  for (int i = 0; i < kSettleSearches; ++i) {
    session.Link().ClosePair();
    session.Sleep(kSearchIntervalMs);
    session.Search();
    session.ShowIdentity();
  }
}

SendFlashResult Failed(TransferOutcome outcome) { return {outcome}; }

}  // namespace

// CapsUnreadable and ProbeFailed fall to the default, since a later call may succeed where this
// one failed.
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

std::string_view ProblemCaption(TransferOutcome outcome) {
  for (const ProblemMessage& message : kProblemMessages)
    if (message.outcome == outcome) return message.caption;
  return {};
}

// The services' references and the settings are kept, not copied, so they must outlive the
// session. The controls are looked up through window_, which works because it is declared, and so
// initialized, before controls_.
UpdateSession::UpdateSession(const SessionServices& services, const ProgramSettings& settings)
    : api_(services.api),
      window_(services.window),
      codePage_(services.codePage),
      timer_(services.timer),
      settings_(settings),
      imagePath_(services.otherImage.empty()
                     ? ImagePath(services.programFolder, settings.imageFileName)
                     : services.otherImage),
      link_(services.api),
      controls_{window_.Layout().Id(settings.upgradeButton), window_.Layout().Id(kProgressBar),
                device_link::IdentityLabels::In(window_.Layout())} {}

void UpdateSession::Load() {
  window_.Show();
  // The width has to be taken before any transfer runs, because ShowEmptyBar sets the bar to 0 and
  // the full width could not be read back from it.
  link_.ProgressFullWidth =
      static_cast<std::int16_t>(std::lround(window_.WidthTwips(controls_.progressBar)));
  window_.SetVisible(controls_.progressBar, false);
  Search();
  ShowIdentity();
}

Flag16 UpdateSession::Search() {
  link_.DeviceFound = device_link::FindTheHid(api_, link_, settings_.matchRule, hooks_.choice);
  return link_.DeviceFound;
}

void UpdateSession::ShowIdentity() {
  device_link::ShowDeviceIdentity(api_, link_, window_, controls_.identity, settings_.identity,
                                  codePage_);
}

bool UpdateSession::CapsKnown() {
  if (!link_.CapsRead) device_link::ReadDeviceCaps(api_, link_);
  return link_.CapsRead;
}

hid::Result UpdateSession::SendFeatureReport(std::span<std::uint8_t> report) {
  return api_.HidD_SetFeature(link_.FeatureHandle.Get(), report.data(),
                              static_cast<hid::ULONG>(link_.FeatureReportLength()));
}

// The text received is thrown away; only a nonzero result counts as an answer.
bool UpdateSession::ProbeDevice() {
  std::array<std::uint8_t, device_link::kIdentityBufferBytes> probe{};
  return api_.HidD_GetManufacturerString(link_.QueryHandle.Get(), probe.data(),
                                         hid::kStringQueryBytes) != 0;
}

bool UpdateSession::LetEventsThrough() {
  window_.ProcessPendingEvents();
  // Asked after the events are processed, since one of them may be the click that closes the
  // window.
  return window_.IsOpen();
}

bool UpdateSession::MayAttemptAgain(TransferOutcome why) {
  // Counted first, so the observer and the policy both see 1 for the first failure.
  ++failedAttempts_;
  if (hooks_.observer) hooks_.observer->AttemptFailed(failedAttempts_, why);
  return hooks_.policy == nullptr || hooks_.policy->MayAttemptAgain(failedAttempts_);
}

UpdateSession::DeviceWait::DeviceWait(UpdateSession& session) : session_(session) {
  if (session_.hooks_.observer) session_.hooks_.observer->WaitingForDevice();
}

WaitVerdict UpdateSession::DeviceWait::Sleep(hid::DWORD milliseconds) {
  session_.Sleep(milliseconds);
  // Adds up the sleeps asked for, not the time spent searching between them: after three sleeps of
  // 100 ms the policy is given 300.
  sleptMs_ += milliseconds;
  if (session_.hooks_.policy == nullptr) return WaitVerdict::KeepWaiting;
  return session_.hooks_.policy->AfterSleep(sleptMs_);
}

UpdateSession::Run::Run(UpdateSession& session) : session_(session) {
  session_.running_ = true;
  session_.timer_.Raise();
  session_.window_.BeginBusy(kBusyReason);
}

// Undoes the constructor's steps in reverse on every way out of the scope. The running mark is a
// plain flag, not a count, so two runs of one session must not overlap.
UpdateSession::Run::~Run() {
  session_.window_.EndBusy();
  session_.timer_.Restore();
  session_.running_ = false;
}

ImageSnapshot UpdateSession::TakeImage(ui::ControlId clicked) {
  ImageSnapshot snapshot = TakeImageSnapshot(imagePath_);
  // On success the problem is Done, which has no caption, so the button keeps its text.
  ShowProblem(snapshot.Problem(), clicked);
  return snapshot;
}

TransferOutcome UpdateSession::CheckEntryReport(ui::ControlId clicked) {
  if (!CapsKnown()) {
    ShowProblem(TransferOutcome::CapsUnreadable, clicked);
    return TransferOutcome::CapsUnreadable;
  }
  if (FitsEntryReport(link_.FeatureReportLength())) return TransferOutcome::Done;
  ShowProblem(TransferOutcome::DeviceCannotTakeReports, clicked);
  return TransferOutcome::DeviceCannotTakeReports;
}

// CheckEntryReport must have returned Done first, as the report is built for the length it
// verified.
void UpdateSession::SendBootloaderEntryReport() {
  std::vector<std::uint8_t> report = BootloaderEntryReport(
      link_.FeatureReportLength(), settings_.entryGuard, settings_.entryBufferBytes);
  SendFeatureReport(report);
  if (hooks_.observer) hooks_.observer->EntryReportSent();
}

void UpdateSession::ShowProblem(TransferOutcome outcome, ui::ControlId button) {
  const std::string_view caption = ProblemCaption(outcome);
  if (!caption.empty() && window_.IsOpen()) window_.SetCaption(button, caption);
}

// The largest product, 32,766 x 32,767 = 1,073,643,522, fits 32 bits. With a full width of 3,000
// and 100 records, the last report gives 300,000 / 101, about 2,970: the bar stops just short of
// full.
float ProgressWidth(std::int32_t sent, std::int16_t fullWidth, std::int16_t recordCount) {
  const std::int32_t product = sent * std::int32_t{fullWidth};
  return static_cast<float>(static_cast<double>(product) / static_cast<double>(recordCount));
}

TransferOutcome FirmwareTransfer(UpdateSession& session, const FirmwareImage& image) {
  const Prepared prepared = Prepare(session, image);
  if (prepared.outcome != TransferOutcome::Done) return prepared.outcome;
  std::vector<std::uint8_t> report = DataReportBuffer(session);
  ShowEmptyBar(session);
  RecordStream stream(image);

  FirmwareRecord record{};
  std::int32_t sent = 0;
  while (stream.Next(record)) {
    FillFirmwareDataReport(report, session.Settings().dataLeadByte, record);
    session.SendFeatureReport(report);  // the single pass does not look at the answer
    ++sent;
    ShowProgress(session, sent, prepared.recordCount);
    if (!session.LetEventsThrough()) return TransferOutcome::WindowClosed;
  }
  session.Link().ClosePair();
  session.Window().Close();
  return TransferOutcome::Done;
}

SendFlashResult SendFlashData(UpdateSession& session, const FirmwareImage& image) {
  const Prepared prepared = Prepare(session, image);
  if (prepared.outcome != TransferOutcome::Done) return Failed(prepared.outcome);
  std::vector<std::uint8_t> report = DataReportBuffer(session);
  session.Sleep(kPauseAfterCountMs);
  ShowEmptyBar(session);
  // Probed before the caption changes, so a device that does not answer leaves the button's text
  // as it was.
  if (!session.ProbeDevice()) return Failed(TransferOutcome::ProbeFailed);
  const ui::ControlId button = session.Controls().upgradeButton;
  session.Window().SetCaption(button, kCaptionUpdating);
  RecordStream stream(image);

  FirmwareRecord record{};
  std::int32_t sent = 0;
  while (stream.Next(record)) {
    FillFirmwareDataReport(report, session.Settings().dataLeadByte, record);
    if (session.SendFeatureReport(report) == 0) {
      session.Window().SetWidthTwips(session.Controls().progressBar, 0);
      session.Link().ClosePair();
      return Failed(TransferOutcome::ReportRejected);
    }
    // Adds at least 4 seconds per 1,000 records, which is why the timer's precision matters during
    // a run.
    session.Sleep(kPauseAfterReportMs);
    ++sent;
    ShowProgress(session, sent, prepared.recordCount);
    if (!session.LetEventsThrough()) return Failed(TransferOutcome::WindowClosed);
  }
  session.Window().SetCaption(button, kCaptionFinishing);
  session.Window().SetWidthTwips(session.Controls().progressBar, 0);
  session.Link().ClosePair();
  Settle(session);
  session.Link().ClosePair();
  // Whatever the settle searches found was closed again just above, so the flag is cleared to make
  // WaitForDevice search afresh; left set, it would return Done at once with no open handles.
  session.Link().DeviceFound = Flag16::False();
  return {WaitForDevice(session)};
}

TransferOutcome WaitForDevice(UpdateSession& session) {
  // Returns before a DeviceWait exists, so the observer hears of a wait only when there is one.
  if (session.Link().DeviceFound.IsSet()) return TransferOutcome::Done;
  UpdateSession::DeviceWait wait(session);
  while (!session.Link().DeviceFound.IsSet()) {
    if (!session.LetEventsThrough()) return TransferOutcome::WindowClosed;
    // The policy is asked between the sleep and the search, so a verdict that ends the wait also
    // skips that round's search.
    if (const WaitVerdict verdict = wait.Sleep(kSearchIntervalMs);
        verdict != WaitVerdict::KeepWaiting)
      return WaitEnded(verdict);
    session.Search();
    session.ShowIdentity();
  }
  return TransferOutcome::Done;
}

// Meant for verdicts that end a wait; anything but Interrupted, KeepWaiting included, would come
// out as DeviceNotBack.
TransferOutcome WaitEnded(WaitVerdict verdict) {
  return verdict == WaitVerdict::Interrupted ? TransferOutcome::WindowClosed
                                             : TransferOutcome::DeviceNotBack;
}

}  // namespace update_protocol
