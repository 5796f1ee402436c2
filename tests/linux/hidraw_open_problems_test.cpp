// What Linux says of a node that would not open: the IDs from its HID device's uevent.
#include <gtest/gtest.h>

#include "device_link/platform/hidraw_open_problems.h"

namespace {

using device_link::UsbIds;
using hid::hidraw::IdsInHidUevent;

TEST(HidUevent, TheIdsOfTheHidIdLine) {
  EXPECT_EQ(IdsInHidUevent("DRIVER=hid-generic\nHID_ID=0003:0000F055:00000A01\nHID_NAME=Pad\n"),
            (UsbIds{0xF055, 0x0A01}));
  EXPECT_EQ(IdsInHidUevent("HID_ID=0006:0000abcd:00000b02"), (UsbIds{0xABCD, 0x0B02}));
  for (const char* text : {"", "HID_NAME=x\n", "HID_ID=0003:0000F055\n", "HID_ID=0003:1F055:0A01\n",
                           "HID_ID=0003:000100000:0A01\n", "HID_ID=0003:0000F0G5:00000A01\n",
                           "XHID_ID=0003:0000F055:00000A01\n"})
    EXPECT_EQ(IdsInHidUevent(text), std::nullopt) << text;
}

}  // namespace
