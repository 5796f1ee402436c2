# The Windows backend set: what Zuzev.exe and OrvexUpdate.exe run on. The window toolkit is
# public only for its resource script (icon and manifest), which must reach the executable:
# a resource inside a static library is never linked in.
add_library(updater_platform_native platform_win32.cpp)
target_link_libraries(updater_platform_native PUBLIC updater_common win32_ui
  PRIVATE win32_hid_api base_win32 updater_flags)
