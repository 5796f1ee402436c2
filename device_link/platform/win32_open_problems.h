// What Windows can say of a HID interface that would not open: the IDs its path names, and the
// system's error for a second open.
#pragma once

#include <memory>

#include "device_link/device_list.h"

namespace hid {

std::unique_ptr<device_link::OpenProblems> MakeWin32OpenProblems();

}  // namespace hid
