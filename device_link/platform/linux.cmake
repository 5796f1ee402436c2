# The Linux backend: hidraw nodes, enumerated through libudev (Debian: libudev-dev).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBUDEV QUIET IMPORTED_TARGET libudev)
endif()
if(NOT LIBUDEV_FOUND)
  message(WARNING "libudev not found (install libudev-dev): the hidraw backend is not built")
  return()
endif()

add_library(hidraw_hid_api hidraw_hid_api.cpp)
updater_headers(hidraw_hid_api hidraw_hid_api.h)
target_link_libraries(hidraw_hid_api PUBLIC hid_api
  PRIVATE report_descriptor base_files base_posix base_text PkgConfig::LIBUDEV updater_flags)

# What can be said of a node that would not open, for the console programs' listing.
add_library(hidraw_open_problems hidraw_open_problems.cpp)
updater_headers(hidraw_open_problems hidraw_open_problems.h)
target_link_libraries(hidraw_open_problems PUBLIC device_link PRIVATE base_posix base_text
  updater_flags)
