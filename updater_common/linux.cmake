# The Linux backend set: hidraw and Qt. The Qt window with the running program's folder is
# shared with the demo builds, which put the simulator in place of hidraw; the folder alone
# with the console programs.
add_library(updater_program_folder INTERFACE)
updater_headers(updater_program_folder program_folder_linux.h)

if(TARGET qt_ui)
  add_library(updater_linux_qt INTERFACE)
  updater_headers(updater_linux_qt linux_qt_platform.h)
  target_link_libraries(updater_linux_qt INTERFACE updater_common updater_program_folder qt_ui)
endif()

if(TARGET qt_ui AND TARGET hidraw_hid_api)
  add_library(updater_platform_native platform_linux.cpp)
  target_link_libraries(updater_platform_native PUBLIC updater_common
    PRIVATE updater_linux_qt hidraw_hid_api updater_flags)
else()
  message(STATUS "Zuzev and OrvexUpdate for Linux need Qt 6 Widgets and libudev: not built")
endif()
