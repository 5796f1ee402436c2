# What the manual page and the AppStream metainfo say of OrvexUpdate; packaging/CMakeLists.txt
# fills the shared templates with it.
set(PROGRAM_OTHER Zuzev)
# The buttons on which it says why an update could not start or go on.
set(PROGRAM_PROBLEM_BUTTONS "\\(lqUpgrade Firmware\\(rq")
set(PROGRAM_SUMMARY "update the firmware of a USB HID device, retrying until it succeeds")
set(PROGRAM_MAN_DESCRIPTION [[
.B OrvexUpdate
updates the firmware of a device of one family of USB HID devices, and repeats the transfer
until the device has taken it.
At start it looks for the device among the HID devices present, opens it and shows its
manufacturer, product, version and serial number.
\(lqUpgrade Firmware\(rq sends the device a feature report that restarts it into its
bootloader, waits until the device is back, gives it six seconds to settle and streams the
firmware image to it, 40 bytes per feature report, while a progress bar grows.
Every report is checked: a transfer that fails is started again from the first record, after
the device has been found again, until one succeeds; then the window closes.
The window answers all the while, and the button names each stage:
\(lqSwitching to bootloader...\(rq, \(lqUpdating firmware...\(rq, \(lqFinishing...\(rq.
]])
set(PROGRAM_APPSTREAM_DESCRIPTION [[
    <p>
      OrvexUpdate updates the firmware of a device of one family of USB HID devices and
      repeats the transfer until the device has taken it. At start it finds the device and
      shows its manufacturer, product, version and serial number.
    </p>
    <p>
      "Upgrade Firmware" restarts the device into its bootloader, waits until it is back,
      gives it six seconds to settle and streams the firmware image beside the program to it,
      40 bytes per feature report, while a progress bar grows. Every report is checked, and a
      failed transfer starts again from the first record. The window answers all the while and
      its button names each stage.
    </p>
    <p>
      A udev rule gives the user at the desktop the devices without root.
    </p>
]])
