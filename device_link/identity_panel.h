// The identity panel: who the found device is, shown in the window's frame.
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
#include "toolkit/ui.h"

namespace device_link {

namespace identity {

inline constexpr ui::Font kLabelFont{"MS Sans Serif", 9.75, false, 0};
inline constexpr ui::Font kFrameFont{"Arial", 9.75, false, 204};
// A value of the panel: named for assistive technology by what it is.
constexpr ui::ControlLook ValueLook(std::string_view accessibleName) {
  return {.transparent = true,
          .foreColor = ui::TextColor::WindowText,
          .accessibleName = accessibleName};
}
using enum ui::ControlKind;

// The panel of both windows: the frame and its eight labels, places within the frame.
// clang-format off
inline constexpr std::array<ui::ControlRow, 9> kPanelRows{{
  // control          kind    caption          left   top  width height  font        parent    look
  {"Frame1",          Frame, "",               120,    0,  5175, 1695, kFrameFont, "",       {.enabled = false}},
  {"Label4",          Label, "Manufacturer",   120,  240,  1215,  285, kLabelFont, "Frame1", {}},
  {"Label5",          Label, "Product",        120,  600,  1215,  285, kLabelFont, "Frame1", {}},
  {"Label2",          Label, "Version",        120,  960,  1455,  285, kLabelFont, "Frame1", {}},
  {"Label3",          Label, "Serial Number",  120, 1320,  1455,  285, kLabelFont, "Frame1", {}},
  {"lblManuf",        Label, "",              1560,  240,  3540,  330, kLabelFont, "Frame1", ValueLook("Manufacturer")},
  {"lblProduct",      Label, "",              1560,  600,  3540,  330, kLabelFont, "Frame1", ValueLook("Product")},
  {"lblVersion",      Label, "",              1560,  960,  3540,  330, kLabelFont, "Frame1", ValueLook("Version")},
  {"lblSerialNumber", Label, "",              1560, 1320,  3480,  330, kLabelFont, "Frame1", ValueLook("Serial Number")},
}};
// clang-format on

}  // namespace identity

// The four labels the panel fills, found once in the window's form.
struct IdentityLabels {
  ui::ControlId manufacturer;
  ui::ControlId product;
  ui::ControlId version;
  ui::ControlId serialNumber;

  static IdentityLabels In(const ui::Form& form);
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
void ShowDeviceIdentity(hid::HidApi& api, const DeviceLink& link, ui::Window& window,
                        const IdentityLabels& labels, const IdentityPanelSettings& settings,
                        const CodePage& codePage);

}  // namespace device_link
