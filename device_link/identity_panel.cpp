#include "device_link/identity_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace device_link {
namespace {

using QueryFn = hid::Result (hid::HidApi::*)(hid::HANDLE, void*, hid::ULONG);

void ClearPanel(IdentityView& view) {
  view.ShowIdentityField(IdentityField::Manufacturer, "");
  view.ShowIdentityField(IdentityField::Product, "");
  view.ShowIdentityField(IdentityField::SerialNumber, "");
  view.ShowIdentityField(IdentityField::Version, " ");
}

// Runs one string query into the shared buffer; nothing when it fails.
std::optional<std::string> Queried(hid::HidApi& api, hid::HANDLE handle, QueryFn query,
                                   std::span<std::uint8_t> buffer, const CodePage& codePage) {
  // The length passed is fixed and does not follow the span's size, so the buffer must hold at
  // least kStringQueryBytes.
  if ((api.*query)(handle, buffer.data(), hid::kStringQueryBytes) == 0) return std::nullopt;
  return DecodeDeviceString(buffer, codePage);
}

// Runs one string query into the shared buffer; on success shows it in the label.
bool ShowQueried(hid::HidApi& api, const DeviceLink& link, IdentityView& view, QueryFn query,
                 IdentityField field, std::span<std::uint8_t> buffer, const CodePage& codePage) {
  const std::optional<std::string> text =
      Queried(api, link.QueryHandle.Get(), query, buffer, codePage);
  if (!text) return false;
  view.ShowIdentityField(field, " " + *text);
  return true;
}

}  // namespace

std::string DecodeDeviceString(std::span<const std::uint8_t> buffer, const CodePage& codePage) {
  std::string codes;
  // The queries write at most kStringQueryBytes, so nothing past them is ever taken.
  const std::size_t end = std::min<std::size_t>(buffer.size(), hid::kStringQueryBytes);
  for (std::size_t offset = 0; offset < end; offset += 2) {
    // Only the low byte of each UTF-16LE unit is looked at, so a unit such as U+0100 ends the text
    // just as the terminator does. This also keeps zero out of the codes given to ToUtf8.
    if (buffer[offset] == 0) break;
    codes.push_back(static_cast<char>(buffer[offset]));
  }
  return codePage.ToUtf8(codes);
}

// The number is taken as signed, and floor keeps the minor part within 0 to 255 even when it is
// negative. 0x0110 gives " 1.10", 0x0105 gives " 1.5" without padding, and 0xFF80 (-128) gives
// major -1 and minor 128, so " -1.80".
std::string VersionText(std::uint16_t versionNumber) {
  const auto v = static_cast<std::int16_t>(versionNumber);
  const auto major = static_cast<int>(std::floor(v / 256.0));
  const int minor = v - 256 * major;
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), " %d.%X", major, static_cast<unsigned>(minor));
  return text.data();
}

// A failed query leaves only its own field empty; the others are still asked for.
DeviceStrings ReadDeviceStrings(hid::HidApi& api, hid::HANDLE handle, const CodePage& codePage) {
  std::array<std::uint8_t, kIdentityBufferBytes> buffer{};
  DeviceStrings strings;
  strings.manufacturer =
      Queried(api, handle, &hid::HidApi::HidD_GetManufacturerString, buffer, codePage);
  strings.product = Queried(api, handle, &hid::HidApi::HidD_GetProductString, buffer, codePage);
  strings.serialNumber =
      Queried(api, handle, &hid::HidApi::HidD_GetSerialNumberString, buffer, codePage);
  return strings;
}

void ShowDeviceIdentity(hid::HidApi& api, const DeviceLink& link, IdentityView& view,
                        const IdentityPanelSettings& settings, const CodePage& codePage) {
  std::array<std::uint8_t, kIdentityBufferBytes> buffer{};
  if (!link.DeviceFound.IsTrue()) {
    if (settings.clearWhenAbsent) ClearPanel(view);
    return;
  }
  if (ShowQueried(api, link, view, &hid::HidApi::HidD_GetManufacturerString,
                  IdentityField::Manufacturer, buffer, codePage))
    view.ShowIdentityField(IdentityField::Version, VersionText(link.Attributes.VersionNumber));
  ShowQueried(api, link, view, &hid::HidApi::HidD_GetProductString, IdentityField::Product, buffer,
              codePage);
  ShowQueried(api, link, view, &hid::HidApi::HidD_GetSerialNumberString,
              IdentityField::SerialNumber, buffer, codePage);
}

}  // namespace device_link
