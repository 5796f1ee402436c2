// Streaming the image to the device, one data report per record, with the progress bar.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "device_link/code_page.h"
#include "device_link/device_link.h"
#include "device_link/hid_api.h"
#include "toolkit/ui.h"
#include "update_protocol/firmware_image.h"
#include "update_protocol/program_settings.h"

namespace update_protocol {

inline constexpr std::string_view kProgressBar = "Pic";
inline constexpr std::string_view kCaptionUpdating = "Updating firmware...";
inline constexpr std::string_view kCaptionFinishing = "Finishing...";

// Why a transfer ended. Everything but Done leaves the device without a whole image.
enum class TransferOutcome {
  Done,
  NoDevice,                 // no device was found; nothing happened
  ImageNoFullRecord,        // nothing to send
  ImageTooLong,             // more records than the count can hold; nothing sent
  ImageUnreadable,          // nothing sent
  CapsUnreadable,           // the device's capabilities could not be read; nothing sent
  DeviceCannotTakeReports,  // the report length cannot carry a record; nothing sent
  ProbeFailed,              // the device did not answer before the stream
  ReportRejected,           // the device refused a record
  WindowClosed,             // the user closed the window; the device was let go
};

// Whether repeating the same transfer could never end differently: only what cannot change
// within a run (the snapshot of the image, a report length that was read and is too short).
bool IsPermanent(TransferOutcome outcome);
TransferOutcome OutcomeFor(ImageProblem problem);

// What every step of an update works on: the window's device state, its window, the
// platform and the program's settings.
struct UpdateContext {
  hid::HidApi& api;
  ui::Window& window;
  device_link::DeviceLink& link;
  const ProgramSettings& settings;
  const device_link::CodePage& codePage;
  std::filesystem::path imagePath;  // where the snapshot of each run is taken

  // Searches and keeps the result in DeviceFound.
  device_link::Flag16 Search();
  void ShowIdentity();
};

// Bar width after `sent` of `recordCount` reads: the product in integers, the division in
// double precision, the result in single precision.
float ProgressWidth(std::int32_t sent, std::int16_t fullWidth, std::int16_t recordCount);

// The single-pass transfer: sends every record of the snapshot without looking at the answers,
// then lets the device go and closes the window. Sends nothing and leaves the window open when
// the image or the device cannot be used.
TransferOutcome FirmwareTransfer(UpdateContext& ctx, const FirmwareImage& image);

struct SendFlashResult {
  device_link::Flag16 flag;
  TransferOutcome outcome = TransferOutcome::Done;
};

// The checked transfer of the snapshot: probes the device, tests every report, paces them, then
// waits until the device is back. True only when every record was accepted and the device was
// found again.
SendFlashResult SendFlashData(UpdateContext& ctx, const FirmwareImage& image);

// Searches every 100 ms, with pending events processed before each sleep and the panel
// refreshed after each search, until the device is found. Returns false when the window was
// closed meanwhile: then nothing more is searched or used.
bool WaitForDevice(UpdateContext& ctx);

}  // namespace update_protocol
