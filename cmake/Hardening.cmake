# Debian's hardening flags: what dpkg-buildflags gives with hardening=+all (fortify, stack
# protector, format checks, relro, now). Its optimisation and debug flags are left to the
# build type, its reproducibility flags to the build's own path maps; a packager's
# DEB_BUILD_MAINT_OPTIONS, DEB_*_APPEND and /etc/dpkg/buildflags.conf still apply.
#
# The flags of our own code, as interface targets: updater_flags bundles the warnings, the
# hardening and the sanitizers, and every target of ours links it privately. Libraries of
# others (a test framework built from source) keep their own flags.
option(UPDATER_HARDENING "Build with Debian's hardening flags from dpkg-buildflags" ON)

option(UPDATER_FUZZ "Build the fuzz targets: clang, libFuzzer and the sanitizers" OFF)
add_library(updater_sanitize INTERFACE)
if(UPDATER_SANITIZE OR UPDATER_FUZZ)
  target_compile_options(updater_sanitize INTERFACE -fsanitize=address,undefined
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(updater_sanitize INTERFACE -fsanitize=address,undefined)
endif()
# Coverage for the fuzzer in every object of ours; the fuzz targets link its driver.
if(UPDATER_FUZZ)
  target_compile_options(updater_sanitize INTERFACE -fsanitize=fuzzer-no-link
    -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage-ignore.txt)
endif()

add_library(updater_hardening INTERFACE)
add_library(updater_flags INTERFACE)
target_link_libraries(updater_flags INTERFACE updater_warnings updater_hardening updater_sanitize)
# Every Windows source of ours sees <windows.h> the same way: lean, without the min and max
# macros, with the wide-character API.
if(WIN32)
  target_compile_definitions(updater_flags INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE
    _UNICODE)
endif()

if(NOT UPDATER_HARDENING OR UPDATER_SANITIZE OR UPDATER_FUZZ OR CMAKE_CROSSCOMPILING
   OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
find_program(UPDATER_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT UPDATER_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found (dpkg-dev): built without Debian's hardening flags")
  return()
endif()

function(updater_buildflags area out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
      "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all $ENV{DEB_BUILD_MAINT_OPTIONS}"
      "DEB_${area}_MAINT_STRIP=-g -O2"
      ${UPDATER_DPKG_BUILDFLAGS} --get ${area}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${area} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

updater_buildflags(CPPFLAGS cppflags)
updater_buildflags(CFLAGS cflags)
updater_buildflags(CXXFLAGS cxxflags)
updater_buildflags(LDFLAGS ldflags)
# _FORTIFY_SOURCE works only with optimisation: in an unoptimised build it is a warning.
foreach(flag IN LISTS cppflags)
  target_compile_options(updater_hardening INTERFACE
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${flag}>")
endforeach()
foreach(flag IN LISTS cflags)
  target_compile_options(updater_hardening INTERFACE "$<$<COMPILE_LANGUAGE:C>:${flag}>")
endforeach()
foreach(flag IN LISTS cxxflags)
  target_compile_options(updater_hardening INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${flag}>")
endforeach()
target_link_options(updater_hardening INTERFACE ${ldflags})
list(JOIN cppflags " " shown_cpp)
list(JOIN cxxflags " " shown_cxx)
list(JOIN ldflags " " shown_ld)
message(STATUS "Hardening (dpkg-buildflags): ${shown_cpp} ${shown_cxx} ${shown_ld}")
