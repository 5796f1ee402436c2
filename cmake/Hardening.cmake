# Debian's hardening flags: what dpkg-buildflags gives with hardening=+all (fortify, stack
# protector, format checks, relro, now). Its optimisation and debug flags are left to the
# build type, its reproducibility flags to the build's own path maps; a packager's
# DEB_BUILD_MAINT_OPTIONS, DEB_*_APPEND and /etc/dpkg/buildflags.conf still apply.
option(UPDATER_HARDENING "Build with Debian's hardening flags from dpkg-buildflags" ON)
if(NOT UPDATER_HARDENING OR UPDATER_SANITIZE OR CMAKE_CROSSCOMPILING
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
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${flag}>")
endforeach()
foreach(flag IN LISTS cflags)
  add_compile_options("$<$<COMPILE_LANGUAGE:C>:${flag}>")
endforeach()
foreach(flag IN LISTS cxxflags)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${flag}>")
endforeach()
add_link_options(${ldflags})
list(JOIN cppflags " " shown_cpp)
list(JOIN cxxflags " " shown_cxx)
list(JOIN ldflags " " shown_ld)
message(STATUS "Hardening (dpkg-buildflags): ${shown_cpp} ${shown_cxx} ${shown_ld}")
