# What both mingw-w64 toolchains share; each sets UPDATER_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)

# Debian ships each compiler in two thread models. posix, the default here, has std::thread
# and std::mutex, which the test suites need; the shipped programs are built with win32
# (cmake/ShippedPrograms.cmake).
if(NOT UPDATER_MINGW_THREADS)
  set(UPDATER_MINGW_THREADS posix)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UPDATER_MINGW_THREADS)
set(CMAKE_C_COMPILER ${UPDATER_MINGW_TRIPLE}-gcc-${UPDATER_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${UPDATER_MINGW_TRIPLE}-g++-${UPDATER_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${UPDATER_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${UPDATER_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained exe: no libstdc++, libgcc or winpthread DLL to ship; symbols stripped,
# except in the build of the shipped programs, which keeps each program unstripped for the
# symbols zip and strips a copy (cmake/ShippedPrograms.cmake).
# Windows 7 (6.1) is the oldest it runs on, as its imports already need: the header says so
# (4.0 and 5.2 would claim Windows 95 and Server 2003). Terminal-server aware, so that Remote
# Desktop applies none of its compatibility shims for old programs.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UPDATER_KEEP_SYMBOLS)
set(updater_strip "-s")
if(UPDATER_KEEP_SYMBOLS)
  set(updater_strip "")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${updater_strip} \
-Wl,--major-subsystem-version,6,--minor-subsystem-version,1 \
-Wl,--major-os-version,6,--minor-os-version,1 -Wl,--tsaware")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc ${updater_strip}")
