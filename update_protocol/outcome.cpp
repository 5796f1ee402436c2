/*
 * Separates transfer outcomes that a repeat cannot change from those that may pass, and looks up
 * the caption for a problem.
 */
#include "update_protocol/outcome.h"

namespace update_protocol {

bool IsPermanent(TransferOutcome outcome) {
  switch (outcome) {
    case TransferOutcome::ImageNoFullRecord:
    case TransferOutcome::ImageTooLong:
    case TransferOutcome::ImageUnreadable:
    case TransferOutcome::DeviceCannotTakeReports:
      return true;
    // CapsUnreadable lands here, since a later read may succeed.
    default:
      return false;
  }
}

std::string_view ProblemCaption(TransferOutcome outcome) {
  for (const ProblemMessage& message : kProblemMessages)
    if (message.outcome == outcome) return message.caption;
  return {};
}

}  // namespace update_protocol
