# The Windows HidApi. It links neither hid.dll nor setupapi.dll: it loads both at run time
# from the system directory, so only kernel32 is imported.
add_library(win32_hid_api ${CMAKE_CURRENT_LIST_DIR}/win32_hid_api.cpp)
target_include_directories(win32_hid_api PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(win32_hid_api PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
target_link_libraries(win32_hid_api PUBLIC device_link PRIVATE updater_warnings)
