// Zuzev, the single-pass updater: its settings and its two commands, one attempt each, the
// device's answers not looked at. The window and the console program run the same.
#pragma once

#include <string_view>

#include "update_protocol/firmware_transfer.h"

namespace zuzev {

inline constexpr std::string_view kCaptionPleaseWait = "Please wait...";

const update_protocol::ProgramSettings& Settings();

// "Upgrade Firmware": entry report, a frozen wait for the device, one transfer. NoDevice when
// nothing was done (no device, or a run under way).
update_protocol::TransferOutcome UpgradeSequence(update_protocol::UpdateSession& session);
// "2. Load Firmware": streams the image to the device found at start, without the entry
// report.
update_protocol::TransferOutcome LoadFirmware(update_protocol::UpdateSession& session);

}  // namespace zuzev
