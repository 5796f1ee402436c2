# The Windows backend set: what Zuzev.exe and OrvexUpdate.exe run on. The window toolkit is
# public only for its resource script (icon and manifest), which must reach the executable:
# a resource inside a static library is never linked in.
# The system parts every Windows program sets up, the window programs and the console ones.
add_library(updater_system_win32 system_win32.cpp)
updater_headers(updater_system_win32 system_win32.h)
target_link_libraries(updater_system_win32 PUBLIC update_protocol PRIVATE base_win32 updater_flags)

add_library(updater_platform_native platform_win32.cpp)
target_link_libraries(updater_platform_native PUBLIC updater_common win32_ui
  PRIVATE win32_hid_api updater_system_win32 updater_flags)
