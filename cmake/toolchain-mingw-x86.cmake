# Cross-build for 32-bit Windows with Debian's mingw-w64 (posix threads flavour).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(UPDATER_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# 32-bit Wine is not set up on the build hosts: the x86 tests are built, not run.
