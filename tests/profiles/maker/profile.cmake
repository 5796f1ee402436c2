# A second device maker's profile, for CI and for a maker to compare theirs with: another
# vendor and five product IDs, its own guards, names, one 256-pixel icon (16 bits per
# channel, as image editors often write one), two images, and a version and changelog of its
# own. Nothing in it is shared with the defaults or with profiles/example.
#
#   UPDATER_PROFILE=tests/profiles/maker/profile.cmake bash .ci/run
set(DEVICE_VENDOR_ID "0x5E1A" CACHE STRING "")
set(DEVICE_PID_A1 "0x7101" CACHE STRING "")
set(DEVICE_PID_A2 "0x7102" CACHE STRING "")
set(DEVICE_PID_B1 "0x7181" CACHE STRING "")
set(DEVICE_PID_B2 "0x7182" CACHE STRING "")
set(DEVICE_PID_B3 "0x7183" CACHE STRING "")
set(ZUZEV_ENTRY_GUARD "0x4B,0x56,0x01" CACHE STRING "")
set(ORVEXUPDATE_ENTRY_GUARD "0x4B,0x56,0x02" CACHE STRING "")

set(UPDATER_PROGRAMS "Zuzev;OrvexUpdate" CACHE STRING "")
set(ZUZEV_COMMAND "korvane-pad-update" CACHE STRING "")
set(ORVEXUPDATE_COMMAND "korvane-knob-update" CACHE STRING "")
set(ZUZEV_IMAGE "${CMAKE_CURRENT_LIST_DIR}/pad-firmware.bin" CACHE FILEPATH "")
set(ORVEXUPDATE_IMAGE "${CMAKE_CURRENT_LIST_DIR}/knob-firmware.bin" CACHE FILEPATH "")

set(UPDATER_COMPANY "Korvane Instruments AB" CACHE STRING "")
set(UPDATER_PRODUCT_NAME "Korvane Firmware Tool" CACHE STRING "")
set(UPDATER_DISPLAY_NAME "Korvane Firmware" CACHE STRING "")
set(UPDATER_DESCRIPTION "Brings Korvane pads and knobs up to date" CACHE STRING "")
set(UPDATER_VENDOR "Korvane Instruments" CACHE STRING "")
set(UPDATER_PACKAGE_NAME "korvane-firmware-tool" CACHE STRING "")
set(UPDATER_MAINTAINER "Korvane Support <help@korvane.example>" CACHE STRING "")
set(UPDATER_HOMEPAGE "https://korvane.example/firmware" CACHE STRING "")
set(UPDATER_BUG_REPORT "help@korvane.example" CACHE STRING "")
set(UPDATER_APPSTREAM_PREFIX "example.korvane" CACHE STRING "")
set(UPDATER_COPYRIGHT "2026-2027 Korvane Instruments AB" CACHE STRING "")
set(UPDATER_ICON "${CMAKE_CURRENT_LIST_DIR}/icon.png" CACHE FILEPATH "")
set(UPDATER_VERSION "3.2.0" CACHE STRING "")
set(UPDATER_CHANGELOG "${CMAKE_CURRENT_LIST_DIR}/CHANGELOG.md" CACHE FILEPATH "")

# The device as the tests and the simulated runs play it.
set(UPDATER_DEVICE_MANUFACTURER "Korvane Instruments" CACHE STRING "")
set(UPDATER_DEVICE_PRODUCT "Korvane" CACHE STRING "")
