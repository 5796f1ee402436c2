// What Linux can say of a hidraw node that would not open: its HID device's IDs from sysfs,
// and the system's reason.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "device_link/device_list.h"

namespace hid {

std::unique_ptr<device_link::OpenProblems> MakeHidrawOpenProblems();

namespace hidraw {

// The IDs in a HID device's uevent text: the line HID_ID=BBBB:VVVVVVVV:PPPPPPPP.
std::optional<device_link::UsbIds> IdsInHidUevent(std::string_view uevent);

}  // namespace hidraw
}  // namespace hid
