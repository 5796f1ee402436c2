# The Windows HidApi. It links neither hid.dll nor setupapi.dll: it loads both at run time
# from the system directory, so only kernel32 is imported.
add_library(win32_hid_api win32_hid_api.cpp)
updater_headers(win32_hid_api win32_hid_api.h)
target_link_libraries(win32_hid_api PUBLIC device_link base_win32 PRIVATE updater_flags)
