/*
 * Turns the way a run ended into a RunResult: an exit code, a fixed name for machines and a
 * sentence for people. ResultOf maps the outcomes of a transfer, and the small functions after it
 * build further ends. None of these fills in the device field; WithDevice adds it afterwards, from
 * the run's facts as StateOf reads them. Every name must be a string literal or live as long as
 * one, because RunResult holds it only as a view.
 */
#include "cli/results.h"

namespace cli {
namespace {

using update_protocol::TransferOutcome;

// The window's caption for the outcome, and what it means.
std::string Explained(TransferOutcome outcome, std::string_view meaning) {
  return std::string(update_protocol::ProblemCaption(outcome)) + ": " + std::string(meaning);
}

std::string Records(std::int32_t n, std::int32_t total) {
  return std::to_string(n) + " of " + std::to_string(total) + " records";
}

}  // namespace

// The first test that matches decides, so the order carries meaning: a device seen back in its
// application is reported so whatever else went wrong before. For example, an entry report sent,
// 12 records sent and 11 of 100 taken passes every test and ends at the last return, "took 11 of
// 100 records".
DeviceState StateOf(const RunFacts& facts, std::string_view finishWith) {
  const std::string finish = "'" + std::string(finishWith) + "' finishes the update";
  if (facts.backInApplication) return {false, "the device is back in its application"};
  if (facts.notVerified)
    return {false, "the device took every record; it was not looked for again"};
  // It did not restart, and nothing it took could have changed it.
  if (facts.entryReportRefused && facts.recordsTaken == 0)
    return {false, "the device refused the entry report and took no record: it is as it was"};
  // Both conditions are needed: load can send records without an entry report, and an entry report
  // alone may already have restarted the device.
  if (!facts.entryReportSent && facts.recordsSent == 0) {
    if (facts.startedInBootloader)
      return {true,
              "the run ended before anything was sent: the device is still in its bootloader, " +
                  finish};
    return {false, "the run ended before anything was sent: the device is as it was"};
  }
  // The test above has returned for a device that was sent nothing, so here the entry report did
  // go out.
  if (facts.recordsSent == 0)
    return {true,
            "the device was told to restart into its bootloader and took no record: it may be "
            "left there, " +
                finish};
  // Records were sent, but the count may still be 0 if the device accepted none.
  return {true, "the device took " + Records(facts.recordsTaken, facts.recordsTotal) +
                    " and may be left in its bootloader: " + finish};
}

RunResult ResultOf(TransferOutcome outcome) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new outcome.
  switch (outcome) {
    case TransferOutcome::Done:
      return {kExitDone, "done", "the device took the whole image"};
    case TransferOutcome::NoDevice:
      return {kExitNoDevice, "no_device", "no device found"};
    case TransferOutcome::ImageNoFullRecord:
      return {kExitImage, "image_empty",
              Explained(outcome, "the image holds no whole record of 40 bytes")};
    // The two figures agree: 32,766 records of 40 bytes are 1,310,640 bytes, and up to 39 bytes
    // more complete no further record.
    case TransferOutcome::ImageTooLong:
      return {kExitImage, "image_too_large",
              Explained(outcome, "the image is longer than 1,310,679 bytes (32,766 records)")};
    case TransferOutcome::ImageUnreadable:
      return {kExitImage, "image_unreadable",
              Explained(outcome,
                        "the image is no regular file, may not be read, changed while it was "
                        "read, or is missing where it cannot be created")};
    // Shares code, name and caption with ImageUnreadable, but leaves out the explanation.
    case TransferOutcome::ImageMissing:
      return {kExitImage, "image_unreadable",
              std::string(update_protocol::ProblemCaption(TransferOutcome::ImageUnreadable))};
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
    case TransferOutcome::Stopped:
      return Interrupted();
  }
  // Reached only by a value that matches no case; it still yields a failure code, never kExitDone.
  return {kExitDevice, "device_not_answering", "the update stopped"};
}

// Exits with the same code as NoDevice, so only the name tells a script the two apart.
RunResult Ambiguous() {
  return {kExitNoDevice, "ambiguous",
          "several devices found: choose one with --serial or --path; nothing was sent"};
}

RunResult NotVerified() {
  return {kExitDevice, "not_verified",
          "the device took the whole image, but was not found again within the timeout"};
}

RunResult BackInBootloader() {
  return {kExitDevice, "back_in_bootloader",
          "the device took the whole image, but was not found again within the timeout in its "
          "application: it shows only in its bootloader"};
}

RunResult DeviceNotBack() {
  return {kExitDevice, "device_not_back", "the device did not come back within the timeout"};
}

RunResult AttemptsExhausted() {
  return {kExitAttempts, "attempts_exhausted", "every attempt allowed failed"};
}

RunResult Interrupted() { return {kExitInterrupted, "interrupted", "interrupted"}; }

RunResult NoAccess(std::string message) { return {kExitNoAccess, "no_access", std::move(message)}; }

// `wentAway` changes the name and the words, not the exit code; both count the records taken, as
// in "it took 7 of 100 records".
RunResult RecordsNotTaken(std::int32_t taken, std::int32_t total, bool wentAway) {
  if (wentAway)
    return {kExitDevice, "device_gone",
            "the device went away during the transfer: it took " + Records(taken, total)};
  return {kExitDevice, "report_rejected",
          "the device refused records: it took " + Records(taken, total)};
}

RunResult DeviceWentAway() {
  return {kExitDevice, "device_gone", "the device went away during the transfer"};
}

RunResult NotInBootloader(std::string_view updateCommand) {
  return {kExitDevice, "not_in_bootloader",
          "the device is not in its bootloader, so load would send it nothing it takes: '" +
              std::string(updateCommand) +
              "' restarts it into its bootloader first; nothing was "
              "sent"};
}

RunResult AlreadyInBootloader() {
  return {kExitDevice, "in_bootloader",
          "the device is in its bootloader already; nothing was sent"};
}

RunResult EntryReportRefused() {
  return {kExitDevice, "entry_report_refused", "the device refused the entry report"};
}

// Leaves code, name and message as they came. The device field is always set, finishWith only
// where the device may be left in its bootloader, so its presence means there is something to
// finish.
RunResult WithDevice(RunResult result, const RunFacts& facts, std::string_view finishWith) {
  DeviceState state = StateOf(facts, finishWith);
  if (state.mayBeInBootloader) result.finishWith = std::string(finishWith);
  result.device = std::move(state);
  return result;
}

}  // namespace cli
