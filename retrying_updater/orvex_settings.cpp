/*
 * Supplies the fixed values that describe OrvexUpdate: the settings its update session runs by,
 * and the identity from which main builds the platform.
 */
#include <array>

#include "device_settings.h"
#include "retrying_updater/frm_main.h"

namespace orvex {
namespace {

constexpr std::array<std::uint16_t, 1> kProductIds{device_settings::kPidB2};

}  // namespace

const update_protocol::ProgramSettings& Settings() {
  // Initialised once, on the first call; later calls return the same object, so the reference
  // stays valid while the program runs.
  static const update_protocol::ProgramSettings settings{
      .name = "OrvexUpdate",
      .matchRule = {.compareVendor = false,
                    .vendorId = 0,
                    .productIds = kProductIds,
                    .requireAttributesResult = true},
      .identity = {.clearWhenAbsent = true},
      .imageFileName = "\\orvex.bin",
      .dataLeadByte = 0x40,
      .entryGuard = device_settings::kOrvexUpdateEntryGuard,
      .entryBufferBytes = 1001,
      .dataBufferBytes = 101,
      .upgradeButton = kUpgradeButton,
  };
  return settings;
}

updater::ProgramIdentity Identity() { return {"OrvexUpdate", "\\orvex.bin"}; }

}  // namespace orvex
