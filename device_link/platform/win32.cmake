# The Windows HidApi. It links neither hid.dll nor setupapi.dll: it loads both at run time
# from the system directory, so only kernel32 is imported.
add_library(win32_hid_api win32_hid_api.cpp)
updater_headers(win32_hid_api win32_hid_api.h)
target_link_libraries(win32_hid_api PUBLIC device_link base_win32 PRIVATE updater_flags)

# What can be said of an interface that would not open, for the console programs' listing.
add_library(win32_open_problems win32_open_problems.cpp)
updater_headers(win32_open_problems win32_open_problems.h)
target_link_libraries(win32_open_problems PUBLIC device_link PRIVATE updater_flags)
