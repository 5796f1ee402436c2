# Cross-build for 64-bit Windows with Debian's mingw-w64 (thread models: mingw-common.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(UPDATER_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Test executables run under 64-bit Wine in a prefix of their own, quietly.
find_program(UPDATER_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
if(UPDATER_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all
    WINEPREFIX=${CMAKE_BINARY_DIR}/wine-unit-prefix WINEDLLOVERRIDES=mscoree,mshtml=
    ${UPDATER_WINE64})
endif()
