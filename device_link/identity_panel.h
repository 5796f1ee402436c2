// The identity panel: who the found device is, shown in the window's frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device_link/code_page.h"
#include "device_link/device_link.h"
#include "device_link/hid_api.h"
#include "toolkit/ui.h"

namespace device_link {

namespace identity {
inline constexpr std::string_view kManufacturer = "lblManuf";
inline constexpr std::string_view kProduct = "lblProduct";
inline constexpr std::string_view kVersion = "lblVersion";
inline constexpr std::string_view kSerialNumber = "lblSerialNumber";
}  // namespace identity

// The working buffer of one panel refresh; the queries write at most their first 100 bytes.
constexpr std::size_t kIdentityBufferBytes = 201;

// Reads a device string by the low byte of each UTF-16 code unit, up to the first zero, as
// codes of the single-byte code page, and gives it as UTF-8.
std::string DecodeDeviceString(std::span<const std::uint8_t> buffer, const CodePage& codePage);

// " major.MINOR": the high byte as a signed number, the low byte in upper-case hex.
std::string VersionText(std::uint16_t versionNumber);

struct IdentityPanelSettings {
  bool clearWhenAbsent = false;
};

// Fills the panel from the device just found, or (where the program wants it) empties it when
// no device is found. A query that fails leaves its label as it was.
void ShowDeviceIdentity(hid::HidApi& api, const DeviceLink& link, ui::Window& window,
                        const IdentityPanelSettings& settings, const CodePage& codePage);

}  // namespace device_link
