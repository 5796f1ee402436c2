# The Linux backend sets: hidraw and Qt for the programs, the simulator and Qt for the demos.
if(TARGET qt_ui AND TARGET hidraw_hid_api)
  add_library(updater_platform_native ${CMAKE_CURRENT_LIST_DIR}/platform_linux.cpp)
  target_link_libraries(updater_platform_native PUBLIC updater_common
    PRIVATE hidraw_hid_api qt_ui updater_warnings)
else()
  message(STATUS "Zuzev and OrvexUpdate for Linux need Qt 6 Widgets and libudev: not built")
endif()

if(TARGET qt_ui)
  add_subdirectory(${PROJECT_SOURCE_DIR}/demo ${CMAKE_BINARY_DIR}/demo)
endif()
