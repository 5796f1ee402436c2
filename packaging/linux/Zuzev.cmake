# What the manual page and the AppStream metainfo say of Zuzev; packaging/CMakeLists.txt
# fills the shared templates with it.
set(PROGRAM_OTHER OrvexUpdate)
# The buttons on which it says why an update could not start or go on.
set(PROGRAM_PROBLEM_BUTTONS "\\(lqUpgrade Firmware\\(rq or \\(lq2. Load Firmware\\(rq")
set(PROGRAM_SUMMARY "update the firmware of a USB HID device in a single pass")
set(PROGRAM_MAN_DESCRIPTION [[
.B Zuzev
updates the firmware of a device of one family of USB HID devices in a single pass.
At start it looks for the device among the HID devices present, opens it and shows its
manufacturer, product, version and serial number.
\(lqUpgrade Firmware\(rq sends the device a feature report that restarts it into its
bootloader, waits until the device is back (the window does not answer meanwhile), streams
the firmware image to it, 40 bytes per feature report, while a progress bar grows, and then
closes the window.
\(lq2. Load Firmware\(rq streams the image at once to a device that is already in its
bootloader.
Zuzev makes one attempt and does not look at the device's answers.
]])
set(PROGRAM_APPSTREAM_DESCRIPTION [[
    <p>
      Zuzev updates the firmware of a device of one family of USB HID devices in a single
      pass. At start it finds the device and shows its manufacturer, product, version and
      serial number.
    </p>
    <p>
      "Upgrade Firmware" restarts the device into its bootloader, waits until it is back and
      streams the firmware image beside the program to it, 40 bytes per feature report, while
      a progress bar grows. "2. Load Firmware" streams the image to a device that is already
      in its bootloader.
    </p>
    <p>
      A udev rule gives the user at the desktop the devices without root.
    </p>
]])
