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
  PRIVATE report_descriptor base_files base_posix PkgConfig::LIBUDEV updater_flags)
