// One update session of a program, and the transfers that run in it: streaming the image to
// the device, one data report per record, while the view shows the progress.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "device_link/code_page.h"
#include "device_link/device_link.h"
#include "device_link/device_wait.h"
#include "device_link/hid_api.h"
#include "device_link/identity_panel.h"
#include "update_protocol/firmware_image.h"
#include "update_protocol/outcome.h"
#include "update_protocol/session_view.h"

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
};

inline constexpr std::string_view kCaptionUpdating = "Updating firmware...";
inline constexpr std::string_view kCaptionFinishing = "Finishing...";
// What the system shows when a logoff or shutdown waits for a running update.
inline constexpr std::string_view kBusyReason =
    "A firmware update is in progress. Turning the computer off now can leave the device "
    "unusable.";

// Windows' default timer tick stretches short sleeps; a platform may raise the precision for
// the time of a sequence or transfer. The default does nothing.
class TimerPrecision {
 public:
  virtual ~TimerPrecision() = default;
  virtual void Raise() {}
  virtual void Restore() {}
};

// What an update session runs on. The device state belongs to the caller (a window's form, a
// console run) and lives at least as long as the session.
struct SessionServices {
  hid::HidApi& api;
  SessionView& view;
  device_link::DeviceLink& link;
  const device_link::CodePage& codePage;
  TimerPrecision& timer;
  std::filesystem::path programFolder;  // where the image lies
  std::filesystem::path otherImage;     // when set, the image in place of the one beside it
  // When set, the searches take only the device it takes (the console's choice among several).
  const device_link::DeviceChoice* choice = nullptr;
  // When set, the image every run sends, taken once by the caller; the file is not read again.
  const FirmwareImage* image = nullptr;
};

// The device state and the steps every sequence and transfer is made of, each written once.
class UpdateSession {
 public:
  UpdateSession(const SessionServices& services, const ProgramSettings& settings);
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  device_link::DeviceLink& Link() { return link_; }
  const device_link::DeviceLink& Link() const { return link_; }
  SessionView& View() { return view_; }
  const ProgramSettings& Settings() const { return settings_; }

  // Searches and keeps the result in DeviceFound.
  device_link::Flag16 Search();
  void ShowIdentity();
  // The search a program makes once at start, with the identity shown.
  void FirstSearch();
  // Whether the device's capabilities are known; when the search could not read them they
  // are asked for once more, since one failed call says nothing about the device.
  bool CapsKnown();
  // Sends a feature report on FeatureHandle with the device's length, never the buffer's.
  hid::Result SendFeatureReport(std::span<std::uint8_t> report);
  // Asks the device for its manufacturer string over QueryHandle: whether it answers at all.
  bool ProbeDevice();
  void Sleep(hid::DWORD milliseconds) { api_.Sleep(milliseconds); }
  // Lets the user's events through; false when the run was ended meanwhile, and then nothing
  // more is searched for or sent.
  bool LetEventsThrough() { return view_.PassEvents(); }
  // Says why the run cannot start or go on, on the view, for the run's command.
  void ShowProblem(TransferOutcome outcome) { view_.ShowProblem(command_, outcome); }
  // Sends the entry report on FeatureHandle; the answer is not looked at.
  void SendBootloaderEntryReport();

  // A wait for the device at the rhythm: before each sleep the events are let through when
  // the wait is responsive, and the view may end it; after each sleep `look()` says whether
  // the device is back. Done when it is, Stopped when the view ended the wait.
  enum class Events { Frozen, Responsive };
  template <typename Look>
  TransferOutcome WaitForDevice(device_link::WaitRhythm rhythm, Events events, Look&& look) {
    view_.WaitingForDevice();
    const auto goOn = [&](std::uint64_t sleptMs) {
      if (events == Events::Responsive && !LetEventsThrough()) return false;
      return view_.KeepWaiting(sleptMs);
    };
    return device_link::WaitUntilFound(api_, rhythm, look, goOn) == device_link::WaitEnd::Found
               ? TransferOutcome::Done
               : TransferOutcome::Stopped;
  }

  // One run of a command, the start every command shares: nothing when a run is under way or
  // no device was found at start (NoDevice); else the run is marked busy for its lifetime
  // (the timer precise, the session not ended under it), the image snapshot taken and, for
  // an upgrade, the entry report checked against the device. What stops it is shown.
  class Run {
   public:
    Run(UpdateSession& session, Command command);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Done when the run may go on; otherwise why not.
    TransferOutcome Refusal() const { return refusal_; }
    // The one snapshot every report of this run is built from; only when Refusal() is Done.
    const FirmwareImage& Image() const { return *image_; }

   private:
    TransferOutcome CheckEntryReport();

    UpdateSession& session_;
    bool begun_ = false;
    TransferOutcome refusal_ = TransferOutcome::Done;
    std::optional<ImageSnapshot> snapshot_;
    const FirmwareImage* image_ = nullptr;
  };
  bool Running() const { return running_; }

 private:
  hid::HidApi& api_;
  SessionView& view_;
  device_link::DeviceLink& link_;
  const device_link::CodePage& codePage_;
  TimerPrecision& timer_;
  const device_link::DeviceChoice* choice_;
  const ProgramSettings& settings_;
  std::filesystem::path imagePath_;
  const FirmwareImage* image_;
  Command command_ = Command::Upgrade;
  bool running_ = false;
};

// Bar width after `sent` of `recordCount` reads: the product in integers, the division in
// double precision, the result in single precision.
float ProgressWidth(std::int32_t sent, std::int16_t fullWidth, std::int16_t recordCount);

// The single-pass transfer: sends every record of the snapshot without looking at the answers,
// then lets the device go and finishes. Sends nothing when the image or the device cannot be
// used.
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
// refreshed after each search, until the device is found (Done). Stopped when the run was
// ended meanwhile: then nothing more is searched or used.
TransferOutcome WaitForDevice(UpdateSession& session);

}  // namespace update_protocol
