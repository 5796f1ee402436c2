/*
 * Holds the fixed data that turns the shared update code into this updater: the settings that the
 * form hands to its update session, and the name and image file that main() passes on to the
 * platform.
 */
#include <array>

#include "device_settings.h"
#include "single_pass_updater/frm_main.h"

namespace zuzev {
namespace {

// Application (group A) and bootloader (group B) product IDs of the family, one vendor.
constexpr std::array<std::uint16_t, 5> kProductIds{device_settings::kPidA1, device_settings::kPidA2,
                                                   device_settings::kPidB1, device_settings::kPidB2,
                                                   device_settings::kPidB3};

}  // namespace

const update_protocol::ProgramSettings& Settings() {
  // Built at the first call and kept to the end of the program, so a session may hold the
  // reference for as long as it runs.
  static const update_protocol::ProgramSettings settings{
      .name = "Zuzev",
      .matchRule = {.compareVendor = true,
                    .vendorId = device_settings::kVendorId,
                    .productIds = kProductIds,
                    .requireAttributesResult = false},
      .identity = {.clearWhenAbsent = false},
      .imageFileName = "\\Zuzev.bin",
      .dataLeadByte = 0x00,
      .entryGuard = device_settings::kZuzevEntryGuard,
      .entryBufferBytes = 0,
      .dataBufferBytes = 0,
      .upgradeButton = kUpgradeButton,
  };
  return settings;
}

updater::ProgramIdentity Identity() { return {"Zuzev", "\\Zuzev.bin"}; }

}  // namespace zuzev
