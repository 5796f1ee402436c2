// What sets the two programs apart, fixed when each is built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device_link/device_link.h"
#include "device_link/identity_panel.h"

namespace update_protocol {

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
  std::string_view upgradeButton;  // "Command4", "btnUpgradeFW"
};

}  // namespace update_protocol
