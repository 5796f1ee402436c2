/*
 * Gives each way a run can end its exit code, its JSON name and its message. ResultOf covers the
 * transfer's outcomes, while Ambiguous and NotVerified cover ends that the console program finds
 * itself. Several ends share an exit code, so the name and message tell more than the code does.
 */
#include "cli/results.h"

#include "update_protocol/firmware_transfer.h"

namespace cli {
namespace {

using update_protocol::TransferOutcome;

// The window's caption for the outcome, and what it means.
std::string Explained(TransferOutcome outcome, std::string_view meaning) {
  return std::string(update_protocol::ProblemCaption(outcome)) + ": " + std::string(meaning);
}

}  // namespace

// The names are views of string literals, which live as long as the program, so a RunResult can be
// copied and kept; a name built at run time would dangle.
RunResult ResultOf(TransferOutcome outcome) {
  switch (outcome) {
    case TransferOutcome::Done:
      return {kExitDone, "done", "the device took the whole image"};
    case TransferOutcome::NoDevice:
      return {kExitNoDevice, "no_device", "no device found"};
    case TransferOutcome::ImageNoFullRecord:
      return {kExitImage, "image_empty",
              Explained(outcome, "the image holds no whole record of 40 bytes")};
    // The limit leaves room for an incomplete last record: 32,766 records of 40 bytes are
    // 1,310,640 bytes, and 39 more make 1,310,679.
    case TransferOutcome::ImageTooLong:
      return {kExitImage, "image_too_large",
              Explained(outcome, "the image is longer than 1,310,679 bytes (32,766 records)")};
    case TransferOutcome::ImageUnreadable:
      return {kExitImage, "image_unreadable",
              Explained(outcome,
                        "the image is no regular file, may not be read, changed while it was "
                        "read, or is missing where it cannot be created")};
    case TransferOutcome::CapsUnreadable:
      return {kExitDevice, "device_not_answering",
              Explained(outcome, "the device's capabilities could not be read")};
    case TransferOutcome::DeviceCannotTakeReports:
      return {kExitDevice, "device_not_supported",
              Explained(outcome, "the device's feature reports are too short to carry a record")};
    case TransferOutcome::ProbeFailed:
      return {kExitDevice, "device_not_answering", "the device did not answer before the transfer"};
    case TransferOutcome::ReportRejected:
      return {kExitDevice, "report_rejected", "the device refused a record"};
    case TransferOutcome::DeviceNotBack:
      return {kExitDevice, "device_not_back", "the device did not come back within the timeout"};
    case TransferOutcome::AttemptsExhausted:
      return {kExitAttempts, "attempts_exhausted", "every attempt allowed failed"};
    case TransferOutcome::WindowClosed:
      return {kExitInterrupted, "interrupted", "interrupted"};
  }
  // Reached only by a value without a case above; it ends as a device failure, so an unknown
  // outcome never passes for success.
  return {kExitDevice, "device_not_answering", "the update stopped"};
}

// Shares exit code 2 with "no_device", although devices were found.
RunResult Ambiguous() {
  return {kExitNoDevice, "ambiguous",
          "several devices found: choose one with --serial or --path; nothing was sent"};
}

RunResult NotVerified() {
  return {kExitDevice, "not_verified",
          "the device took the whole image, but was not found again within the timeout"};
}

}  // namespace cli
