// Why an update ended or could not start, and the words a window shows for it.
#pragma once

#include <array>
#include <string_view>

namespace update_protocol {

// Everything but Done leaves the device without a whole image.
enum class TransferOutcome {
  Done,
  NoDevice,                 // no device was found; nothing happened
  ImageNoFullRecord,        // empty, missing (now created empty) or shorter than a record
  ImageTooLong,             // more records than the count can hold; nothing sent
  ImageUnreadable,          // not a regular file, no access, or changed while it was read
  CapsUnreadable,           // the device's capabilities could not be read; nothing sent
  DeviceCannotTakeReports,  // the report length cannot carry a record; nothing sent
  ProbeFailed,              // the device did not answer before the stream
  ReportRejected,           // the device refused a record
  Stopped,                  // the view ended the run (the window closed); the device was let go
};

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
// a stopped run, a failed attempt that is repeated).
std::string_view ProblemCaption(TransferOutcome outcome);

}  // namespace update_protocol
