// OrvexUpdate, the retrying updater: its settings and its one command, every report checked,
// events let through, whole transfers repeated until one succeeds. The window and the console
// program run the same.
#pragma once

#include <string_view>

#include "update_protocol/firmware_transfer.h"

namespace orvex {

inline constexpr std::string_view kCaptionSwitching = "Switching to bootloader...";

const update_protocol::ProgramSettings& Settings();

// Entry report, wait for the device, a six-second pause, then transfer attempts until one
// succeeds; then the view finishes. NoDevice when nothing was done (no device, or a run under
// way).
update_protocol::TransferOutcome UpgradeSequence(update_protocol::UpdateSession& session);

}  // namespace orvex
