# The Windows backend set: what Zuzev.exe and OrvexUpdate.exe run on.
add_library(updater_platform_native ${CMAKE_CURRENT_LIST_DIR}/platform_win32.cpp)
target_compile_definitions(updater_platform_native PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE
  _UNICODE)
target_link_libraries(updater_platform_native PUBLIC updater_common win32_hid_api win32_ui
  PRIVATE updater_warnings)
