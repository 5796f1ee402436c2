// One update session of a program's window, and the transfers that run in it: streaming the
// image to the device, one data report per record, with the progress bar.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "device_link/code_page.h"
#include "device_link/device_link.h"
#include "device_link/hid_api.h"
#include "device_link/identity_panel.h"
#include "toolkit/ui.h"
#include "update_protocol/firmware_image.h"

namespace update_protocol {

// What sets the two programs apart, fixed when each is built.
struct ProgramSettings {
  std::string_view name;  // "Zuzev", "OrvexUpdate"
  device_link::MatchRule matchRule;
  device_link::IdentityPanelSettings identity;
  std::string_view imageFileName;  // begins with a backslash: "\Zuzev.bin"
  std::uint8_t dataLeadByte = 0;
  std::array<std::uint8_t, 3> entryGuard{};
  // The program's own report buffers; 0 means "as long as the report". A buffer is never
  // shorter than the report it carries: a longer report gets a longer zero-filled buffer.
  std::size_t entryBufferBytes = 0;
  std::size_t dataBufferBytes = 0;
  std::string_view upgradeButton;  // "Command4", "btnUpgradeFW"
};

inline constexpr std::string_view kProgressBar = "Pic";
inline constexpr std::string_view kCaptionUpdating = "Updating firmware...";
inline constexpr std::string_view kCaptionFinishing = "Finishing...";
// What the system shows when a logoff or shutdown waits for a running update.
inline constexpr std::string_view kBusyReason =
    "A firmware update is in progress. Turning the computer off now can leave the device "
    "unusable.";

// Whether repeating the same transfer could never end differently: only what cannot change
// within a run (the snapshot of the image, a report length that was read and is too short).
bool IsPermanent(TransferOutcome outcome);

// What the clicked button says when an update cannot start or cannot go on: the one table of
// these captions, which the windows, the console programs and the documentation take.
struct ProblemMessage {
  TransferOutcome outcome;
  std::string_view caption;
};
inline constexpr std::array<ProblemMessage, 5> kProblemMessages{{
    {TransferOutcome::ImageNoFullRecord, "Firmware file empty"},
    {TransferOutcome::ImageTooLong, "Firmware too large"},
    {TransferOutcome::ImageUnreadable, "Cannot read firmware"},
    {TransferOutcome::DeviceCannotTakeReports, "Device not supported"},
    {TransferOutcome::CapsUnreadable, "Device not answering"},
}};

// The caption of the table for the outcome; empty for the outcomes that need no words (done,
// the window closed, a failed attempt that is repeated).
std::string_view ProblemCaption(TransferOutcome outcome);

// Windows' default timer tick stretches short sleeps; a platform may raise the precision for
// the time of a sequence or transfer. The default does nothing.
class TimerPrecision {
 public:
  virtual ~TimerPrecision() = default;
  virtual void Raise() {}
  virtual void Restore() {}
};

// What an update session runs on, from the program's platform.
struct SessionServices {
  hid::HidApi& api;
  ui::Window& window;
  const device_link::CodePage& codePage;
  TimerPrecision& timer;
  std::filesystem::path programFolder;  // where the image lies
  std::filesystem::path otherImage;     // when set, the image in place of the one beside it
};

// How a wait for the device ends early, if at all.
enum class WaitVerdict { KeepWaiting, TimedOut, Interrupted };

// Bounds on the waits and the attempts of a run. The windows set none: their waits end only
// with the device or the window, and their attempts never stop.
class WaitPolicy {
 public:
  virtual ~WaitPolicy() = default;
  // After each sleep of a wait for the device, with what that wait has slept so far.
  virtual WaitVerdict AfterSleep(std::uint64_t sleptMs) = 0;
  // After the given number of failed attempts: whether another may start.
  virtual bool MayAttemptAgain(int failedAttempts) = 0;
};

// What a run does that a window has no place to show. The windows set none.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  virtual void EntryReportSent() {}
  virtual void WaitingForDevice() {}
  virtual void RecordsSent(std::int32_t /*sent*/, std::int16_t /*recordCount*/) {}
  virtual void AttemptFailed(int /*attempt*/, TransferOutcome /*why*/) {}
};

// What a caller that is not a window attaches to a session; each may be null.
struct SessionHooks {
  WaitPolicy* policy = nullptr;
  SessionObserver* observer = nullptr;
  const device_link::DeviceChoice* choice = nullptr;
};

// The controls an update shows itself on, found once in the window's form.
struct UpdateControls {
  ui::ControlId upgradeButton;
  ui::ControlId progressBar;
  device_link::IdentityLabels identity;
};

// The window's device state and the steps every sequence and transfer is made of, each
// written once. A program's form holds one and drives it; the session owns the DeviceLink.
class UpdateSession {
 public:
  UpdateSession(const SessionServices& services, const ProgramSettings& settings);
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  device_link::DeviceLink& Link() { return link_; }
  ui::Window& Window() { return window_; }
  const ProgramSettings& Settings() const { return settings_; }
  const UpdateControls& Controls() const { return controls_; }
  void Attach(const SessionHooks& hooks) { hooks_ = hooks; }
  SessionObserver* Observer() const { return hooks_.observer; }

  // The window's load step: shows the window, records the bar's full width, hides the bar,
  // searches once and shows the device's identity.
  void Load();
  // The window's unload step: lets the device go.
  void Unload() { link_.ClosePair(); }

  // Searches and keeps the result in DeviceFound.
  device_link::Flag16 Search();
  void ShowIdentity();
  // Whether the device's capabilities are known; when the search could not read them they
  // are asked for once more, since one failed call says nothing about the device.
  bool CapsKnown();
  // Sends a feature report on FeatureHandle with the device's length, never the buffer's.
  hid::Result SendFeatureReport(std::span<std::uint8_t> report);
  // Asks the device for its manufacturer string over QueryHandle: whether it answers at all.
  bool ProbeDevice();
  void Sleep(hid::DWORD milliseconds) { api_.Sleep(milliseconds); }
  // Lets the user's events through; false when the window has closed meanwhile, and then
  // nothing more is searched for or sent.
  bool LetEventsThrough();
  // After a failed attempt: says so to the observer and asks the policy whether another may
  // start. Always true without a policy.
  bool MayAttemptAgain(TransferOutcome why);

  // One wait for the device: its sleeps go through the session, and after each the policy
  // (when there is one) says whether to go on.
  class DeviceWait {
   public:
    explicit DeviceWait(UpdateSession& session);
    WaitVerdict Sleep(hid::DWORD milliseconds);

   private:
    UpdateSession& session_;
    std::uint64_t sleptMs_ = 0;
  };

  // Marks a sequence or transfer as running for its lifetime, keeps the timer precise and
  // keeps the window busy (the session cannot end under the update).
  class Run {
   public:
    explicit Run(UpdateSession& session);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    UpdateSession& session_;
  };
  bool Running() const { return running_; }

  // The one snapshot of the image that every report of this run is built from. When the
  // image cannot be used, the clicked button says why and nothing else changes.
  ImageSnapshot TakeImage(ui::ControlId clicked);
  // Done when the device can take the entry report: its capabilities are known and the
  // report fits. If not, the clicked button says why.
  TransferOutcome CheckEntryReport(ui::ControlId clicked);
  // Sends the entry report on FeatureHandle; the answer is not looked at.
  void SendBootloaderEntryReport();
  // Says on the button why an update cannot start or go on, if it needs saying.
  void ShowProblem(TransferOutcome outcome, ui::ControlId button);

 private:
  hid::HidApi& api_;
  ui::Window& window_;
  const device_link::CodePage& codePage_;
  TimerPrecision& timer_;
  const ProgramSettings& settings_;
  std::filesystem::path imagePath_;
  device_link::DeviceLink link_;
  UpdateControls controls_;
  SessionHooks hooks_;
  int failedAttempts_ = 0;
  bool running_ = false;
};

// Bar width after `sent` of `recordCount` reads: the product in integers, the division in
// double precision, the result in single precision.
float ProgressWidth(std::int32_t sent, std::int16_t fullWidth, std::int16_t recordCount);

// The single-pass transfer: sends every record of the snapshot without looking at the answers,
// then lets the device go and closes the window. Sends nothing and leaves the window open when
// the image or the device cannot be used.
TransferOutcome FirmwareTransfer(UpdateSession& session, const FirmwareImage& image);

// What the checked transfer returns: its outcome, and the program's success flag made of it.
struct SendFlashResult {
  TransferOutcome outcome = TransferOutcome::Done;
  device_link::Flag16 Flag() const {
    return device_link::Flag16::From(outcome == TransferOutcome::Done);
  }
};

// The checked transfer of the snapshot: probes the device, tests every report, paces them, then
// waits until the device is back. Done only when every record was accepted and the device was
// found again.
SendFlashResult SendFlashData(UpdateSession& session, const FirmwareImage& image);

// Searches every 100 ms, with pending events processed before each sleep and the panel
// refreshed after each search, until the device is found (Done). WindowClosed when the window
// was closed meanwhile: then nothing more is searched or used. DeviceNotBack when the policy
// ended the wait.
TransferOutcome WaitForDevice(UpdateSession& session);

// What a wait the policy ended means for the run.
TransferOutcome WaitEnded(WaitVerdict verdict);

}  // namespace update_protocol
