# How Zuzev and OrvexUpdate, and their console programs, are built into executables.
#
# A Windows build compiles with the posix thread model of mingw-w64: its test suites need
# std::mutex and std::thread, which GCC 12's win32 model lacks. With that model libstdc++
# links the static winpthread, which imports what antivirus heuristics look for in a small
# unsigned program (SuspendThread, GetThreadContext, SetThreadContext, OpenProcess,
# IsDebuggerPresent, AddVectoredExceptionHandler). The programs use no thread of their own,
# so they are built apart, in BUILD_DIR/shipped, from the same tree and settings with the
# win32 model, whose runtime needs nothing but kernel32; their executables are copied into
# BUILD_DIR/bin, where this build knows them as imported targets of the same names.

# The build of the shipped programs keeps what turns a crash address from the field into a
# file and a line: each program is compiled with debug information and linked unstripped, kept
# so in bin/symbols/ for the symbols zip, and stripped in bin/ for the zip users download.
# Stripping leaves the code and its addresses as they are.
option(UPDATER_KEEP_SYMBOLS "Keep each program unstripped in bin/symbols/ (Windows)" OFF)
if(UPDATER_KEEP_SYMBOLS)
  add_compile_options(-g)
endif()
function(updater_split_symbols name)
  if(NOT UPDATER_KEEP_SYMBOLS)
    return()
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/symbols
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/bin/symbols/
    # strip writes the time it runs into the PE header unless told one: none, as the linker.
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_STRIP} --strip-all
      $<TARGET_FILE:${name}>
    VERBATIM)
endfunction()

set(UPDATER_PROGRAM_THREADS win32 CACHE STRING
  "mingw-w64 thread model of the shipped programs (win32: no winpthread in them)")
# The executables of the programs the build ships (UPDATER_SHIPPED_PROGRAMS) and their
# console programs.
set(UPDATER_APART_EXECUTABLES "")
foreach(program IN LISTS UPDATER_SHIPPED_PROGRAMS)
  string(TOLOWER "${program}-cli" console)
  list(APPEND UPDATER_APART_EXECUTABLES ${program} ${console})
endforeach()

set(UPDATER_PROGRAMS_APART OFF)
if(MINGW AND UPDATER_PLATFORM STREQUAL "win32"
   AND NOT UPDATER_PROGRAM_THREADS STREQUAL UPDATER_MINGW_THREADS)
  set(UPDATER_PROGRAMS_APART ON)
endif()

if(UPDATER_PROGRAMS_APART)
  include(ExternalProject)
  # Everything that decides what the programs are: every setting a maker's profile gives
  # (the device family, the strings of the version block, the icon, what is shipped), the
  # build type, the flags. The shipped build sees the same tree, so the same defaults. Given
  # as an initial cache, so lists and quoted text arrive as they are.
  get_cmake_property(cached CACHE_VARIABLES)
  set(forwarded "")
  foreach(name IN LISTS cached)
    get_property(type CACHE ${name} PROPERTY TYPE)
    if(type MATCHES "^(INTERNAL|STATIC|UNINITIALIZED)$"
       OR NOT name MATCHES "^(DEVICE_|ZUZEV_|ORVEXUPDATE_|UPDATER_|SIGN_COMMAND$|CMAKE_BUILD_TYPE$)"
       OR name MATCHES "^(UPDATER_MINGW_THREADS|UPDATER_PROGRAM_THREADS|UPDATER_KEEP_SYMBOLS)$")
      continue()
    endif()
    list(APPEND forwarded "-D${name}:${type}=${${name}}")
  endforeach()
  set(outputs "")
  foreach(program IN LISTS UPDATER_APART_EXECUTABLES)
    list(APPEND outputs ${CMAKE_BINARY_DIR}/bin/${program}.exe
      ${CMAKE_BINARY_DIR}/bin/symbols/${program}.exe)
  endforeach()
  set(shipped_dir ${CMAKE_BINARY_DIR}/shipped)
  list(TRANSFORM UPDATER_APART_EXECUTABLES PREPEND ${shipped_dir}/bin/ OUTPUT_VARIABLE built)
  list(TRANSFORM built APPEND .exe)
  list(TRANSFORM UPDATER_APART_EXECUTABLES PREPEND ${shipped_dir}/bin/symbols/ OUTPUT_VARIABLE
    unstripped)
  list(TRANSFORM unstripped APPEND .exe)
  ExternalProject_Add(shipped_programs
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${shipped_dir}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
      -DUPDATER_MINGW_THREADS=${UPDATER_PROGRAM_THREADS} -DBUILD_TESTING=OFF
      -DUPDATER_KEEP_SYMBOLS=ON
    CMAKE_CACHE_ARGS ${forwarded}
    # A changed CMake file of the tree configures it again as part of its build.
    CONFIGURE_HANDLED_BY_BUILD ON
    BUILD_ALWAYS ON
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different ${built} ${CMAKE_BINARY_DIR}/bin/
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/symbols
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${unstripped} ${CMAKE_BINARY_DIR}/bin/symbols/
    BUILD_BYPRODUCTS ${outputs})
  # A setting left out above would ship programs for another device family than this build
  # tests: the generated settings of both builds must be the same, byte for byte.
  ExternalProject_Add_Step(shipped_programs same_settings
    COMMENT "Checking that the shipped programs have this build's device settings"
    COMMAND ${CMAKE_COMMAND} -E compare_files ${CMAKE_BINARY_DIR}/generated/device_settings.h
      ${shipped_dir}/generated/device_settings.h
    DEPENDEES build DEPENDERS install ALWAYS ON)
endif()

# `--target programs` builds them all, either way.
add_custom_target(programs)

# The shipped executable NAME as this build knows it when the programs are built apart.
function(updater_shipped_program name)
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/bin/${name}.exe)
  add_dependencies(${name} shipped_programs)
  add_dependencies(programs shipped_programs)
endfunction()

# updater_program(NAME LOGIC): the window program NAME from main.cpp and LOGIC on the native
# platform, or, when built apart, the shipped one under that name.
function(updater_program name logic)
  if(UPDATER_PROGRAMS_APART)
    updater_shipped_program(${name})
  else()
    add_executable(${name} WIN32 main.cpp)
    target_link_libraries(${name} PRIVATE ${logic} updater_platform_native updater_flags)
    add_dependencies(programs ${name})
    updater_split_symbols(${name})
  endif()
endfunction()

# updater_console_program(NAME SOURCE LIBRARY...): the console program NAME, likewise.
function(updater_console_program name source)
  if(UPDATER_PROGRAMS_APART)
    updater_shipped_program(${name})
    return()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN} updater_flags)
  if(WIN32)
    # The console subsystem, and wmain: the arguments in UTF-16, whatever the code page; the
    # window programs' icon and manifest.
    target_link_options(${name} PRIVATE -municode -mconsole)
    target_link_libraries(${name} PRIVATE updater_resources)
  endif()
  add_dependencies(programs ${name})
  updater_split_symbols(${name})
endfunction()
