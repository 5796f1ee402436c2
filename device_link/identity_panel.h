// The identity panel: who the found device is, as the window's frame shows it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device_link/code_page.h"
#include "device_link/device_link.h"
#include "device_link/hid_api.h"

namespace device_link {

// The four values of the panel, in the order the window lays them out.
enum class IdentityField { Manufacturer, Product, Version, SerialNumber };

// Where the panel shows who the device is: the window's four labels, or nothing at all.
class IdentityView {
 public:
  virtual ~IdentityView() = default;
  // The value as the panel shows it, leading space included; "" (" " for the version) when
  // the panel is emptied.
  virtual void ShowIdentityField(IdentityField field, std::string_view text) = 0;
};

// The working buffer of one panel refresh; the queries write at most their first 100 bytes.
constexpr std::size_t kIdentityBufferBytes = 201;

// Reads a device string by the low byte of each UTF-16 code unit, up to the first zero, as
// codes of the single-byte code page, and gives it as UTF-8.
std::string DecodeDeviceString(std::span<const std::uint8_t> buffer, const CodePage& codePage);

// " major.MINOR": the high byte as a signed number, the low byte in upper-case hex.
std::string VersionText(std::uint16_t versionNumber);

// A device's strings as the panel shows them (without its leading space); none where the query
// failed.
struct DeviceStrings {
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> serialNumber;
};

// The three string queries of the panel, in its order, on the given handle.
DeviceStrings ReadDeviceStrings(hid::HidApi& api, hid::HANDLE handle, const CodePage& codePage);

struct IdentityPanelSettings {
  bool clearWhenAbsent = false;
};

// Fills the panel from the device just found, or (where the program wants it) empties it when
// no device is found. A query that fails leaves its label as it was.
void ShowDeviceIdentity(hid::HidApi& api, const DeviceLink& link, IdentityView& view,
                        const IdentityPanelSettings& settings, const CodePage& codePage);

}  // namespace device_link
