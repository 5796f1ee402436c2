# The Linux backend: hidraw nodes, enumerated through libudev (Debian: libudev-dev).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBUDEV QUIET IMPORTED_TARGET libudev)
endif()
if(NOT LIBUDEV_FOUND)
  message(WARNING "libudev not found (install libudev-dev): the hidraw backend is not built")
  return()
endif()

add_library(hidraw_hid_api ${CMAKE_CURRENT_LIST_DIR}/hidraw_hid_api.cpp)
target_include_directories(hidraw_hid_api PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(hidraw_hid_api PRIVATE report_descriptor PkgConfig::LIBUDEV updater_warnings)
