// What Linux says of a node that would not open: the IDs from its HID device's uevent.
#include <gtest/gtest.h>

#include "device_link/platform/hidraw_open_problems.h"

namespace {

using device_link::UsbIds;
using hid::hidraw::IdsInHidUevent;

// Any IDs: the parser knows none of the served ones.
TEST(HidUevent, TheIdsOfTheHidIdLine) {
  EXPECT_EQ(IdsInHidUevent("DRIVER=hid-generic\nHID_ID=0003:00001234:00005678\nHID_NAME=Pad\n"),
            (UsbIds{0x1234, 0x5678}));
  EXPECT_EQ(IdsInHidUevent("HID_ID=0006:0000abcd:00000b02"), (UsbIds{0xABCD, 0x0B02}));
  for (const char* text : {"", "HID_NAME=x\n", "HID_ID=0003:00001234\n", "HID_ID=0003:11234:5678\n",
                           "HID_ID=0003:000100000:5678\n", "HID_ID=0003:000012G4:00005678\n",
                           "XHID_ID=0003:00001234:00005678\n"})
    EXPECT_EQ(IdsInHidUevent(text), std::nullopt) << text;
}

}  // namespace
