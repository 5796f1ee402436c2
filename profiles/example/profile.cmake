# An example device maker's profile: everything a maker sets, in one CMake file of settings.
# Use it as the start of your own (docs/settings.md lists every setting):
#
#   cmake -DUPDATER_PROFILE=profiles/example/profile.cmake --preset linux
#   UPDATER_PROFILE=profiles/example/profile.cmake bash .ci/run
#
# Files are named relative to this one, with CMAKE_CURRENT_LIST_DIR. CI builds and tests the
# whole tree with this profile next to the defaults.

# The device family: the vendor, the two application and three bootloader product IDs, and
# each program's three guard bytes. Always hex, with 0x.
set(DEVICE_VENDOR_ID "0x3A7C" CACHE STRING "")
set(DEVICE_PID_A1 "0x2101" CACHE STRING "")
set(DEVICE_PID_A2 "0x2102" CACHE STRING "")
set(DEVICE_PID_B1 "0x2201" CACHE STRING "")
set(DEVICE_PID_B2 "0x2202" CACHE STRING "")
set(DEVICE_PID_B3 "0x2203" CACHE STRING "")
set(ZUZEV_ENTRY_GUARD "0x7E,0x81,0x3C" CACHE STRING "")
set(ORVEXUPDATE_ENTRY_GUARD "0x19,0xE6,0x42" CACHE STRING "")

# The programs to build and ship, their commands on Linux, and the firmware images that go
# beside them (as Zuzev.bin and orvex.bin, the names the programs read).
set(UPDATER_PROGRAMS "Zuzev;OrvexUpdate" CACHE STRING "")
set(ZUZEV_COMMAND "tellavin-zuzev" CACHE STRING "")
set(ORVEXUPDATE_COMMAND "tellavin-orvexupdate" CACHE STRING "")
set(ZUZEV_IMAGE "${CMAKE_CURRENT_LIST_DIR}/zuzev-firmware.bin" CACHE FILEPATH "")
set(ORVEXUPDATE_IMAGE "${CMAKE_CURRENT_LIST_DIR}/orvex-firmware.bin" CACHE FILEPATH "")

# Who ships them.
set(UPDATER_COMPANY "Tellavin Gerätebau GmbH" CACHE STRING "")
set(UPDATER_PRODUCT_NAME "Tellavin Device Update" CACHE STRING "")
# What menus, software centres and the package call it, and one line on what it does.
set(UPDATER_DISPLAY_NAME "Tellavin Update" CACHE STRING "")
set(UPDATER_DESCRIPTION "Updates the firmware of Tellavin keypads and dials" CACHE STRING "")
set(UPDATER_VENDOR "Tellavin Gerätebau" CACHE STRING "")
set(UPDATER_PACKAGE_NAME "tellavin-device-update" CACHE STRING "")
set(UPDATER_MAINTAINER "Tellavin Support <support@tellavin.example>" CACHE STRING "")
set(UPDATER_HOMEPAGE "https://tellavin.example/device-update" CACHE STRING "")
set(UPDATER_BUG_REPORT "https://tellavin.example/support" CACHE STRING "")
set(UPDATER_APPSTREAM_PREFIX "example.tellavin" CACHE STRING "")
set(UPDATER_COPYRIGHT "2026 Tellavin Gerätebau GmbH" CACHE STRING "")
# One square PNG of 256 pixels (or more, or an ICO) makes every size of the icon.
set(UPDATER_ICON "${CMAKE_CURRENT_LIST_DIR}/icon.png" CACHE FILEPATH "")

# A release of your own: your version and your changelog (in the form of CHANGELOG.md), which
# the package, the zips and the programs' version blocks follow. Left out, the project's.
# set(UPDATER_VERSION "2.0.0" CACHE STRING "")
# set(UPDATER_CHANGELOG "${CMAKE_CURRENT_LIST_DIR}/CHANGELOG.md" CACHE FILEPATH "")

# Your device's manufacturer string and the first word of its product strings, which the
# simulated runs, the emulator and the kernel test give the device they play.
set(UPDATER_DEVICE_MANUFACTURER "Tellavin Devices" CACHE STRING "")
set(UPDATER_DEVICE_PRODUCT "Tellavin" CACHE STRING "")
