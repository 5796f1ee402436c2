# Cross-build for 32-bit Windows with Debian's mingw-w64 (thread models: mingw-common.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(UPDATER_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Test executables run under 32-bit Wine, which lives in a 32-bit Debian root of its own
# (tools/wine32: make-root.sh makes it, run.sh runs in it), in a prefix of their own, quietly.
get_filename_component(UPDATER_WINE32_RUN ${CMAKE_CURRENT_LIST_DIR}/../tools/wine32/run.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${UPDATER_WINE32_RUN} /usr/bin/env WINEDEBUG=-all
  WINEPREFIX=${CMAKE_BINARY_DIR}/wine-unit-prefix WINEDLLOVERRIDES=mscoree,mshtml=
  /usr/lib/wine/wine)
