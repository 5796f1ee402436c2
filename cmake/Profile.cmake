# A device maker's profile, UPDATER_PROFILE: a CMake file of `set(NAME "value" CACHE STRING "")`
# lines, one for each setting the maker changes (docs/settings.md). Read here, before any
# setting takes its default, on every configure, so that an edited profile is picked up
# without --fresh. Refused: a profile that sets none of the settings, a setting written
# without CACHE (CMake would drop it unseen), a name that is no setting of this build.
#
# A value given on the command line (-DNAME=...) wins over the profile's, and the configure
# says so, naming the setting. The configure lists the settings that came from the profile.
include_guard(GLOBAL)

# Every setting a profile may set: cmake/Settings.cmake, Version.cmake and Changelog.cmake
# define them with their defaults.
set(UPDATER_PROFILE_SETTINGS
  DEVICE_VENDOR_ID DEVICE_PID_A1 DEVICE_PID_A2 DEVICE_PID_B1 DEVICE_PID_B2 DEVICE_PID_B3
  ZUZEV_ENTRY_GUARD ORVEXUPDATE_ENTRY_GUARD
  UPDATER_PROGRAMS ZUZEV_IMAGE ORVEXUPDATE_IMAGE ZUZEV_COMMAND ORVEXUPDATE_COMMAND
  UPDATER_COMPANY UPDATER_PRODUCT_NAME UPDATER_DISPLAY_NAME UPDATER_DESCRIPTION UPDATER_VENDOR
  UPDATER_PACKAGE_NAME UPDATER_MAINTAINER UPDATER_HOMEPAGE UPDATER_BUG_REPORT
  UPDATER_APPSTREAM_PREFIX UPDATER_COPYRIGHT UPDATER_ICON
  UPDATER_VERSION UPDATER_CHANGELOG
  UPDATER_DEVICE_MANUFACTURER UPDATER_DEVICE_PRODUCT)

# The build's own options, which a profile may set too but which are no maker's settings: they
# are taken as a cache file takes them, not re-read.
set(UPDATER_PROFILE_BUILD_OPTIONS UPDATER_FUZZ UPDATER_HARDENING UPDATER_INSTALL_PROGRAMDIR
  UPDATER_INSTALL_STRIP UPDATER_KEEP_SYMBOLS UPDATER_PROGRAM_THREADS UPDATER_SANITIZE
  UPDATER_UDEV_RULES_DIR UPDATER_WARNINGS_AS_ERRORS UPDATER_WITH_BACKENDS)

set(UPDATER_PROFILE "" CACHE FILEPATH
  "A device maker's profile (a CMake file of settings, docs/settings.md); empty: the defaults")

# The names the profile's set() lines give, checked line by line. OUT: the settings it sets.
function(updater_profile_names profile out)
  file(READ "${profile}" text)
  # A list splits on ';': keep the profile's own (UPDATER_PROGRAMS holds one) out of the way.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(names "")
  list(LENGTH lines count)
  set(number 0)
  while(number LESS count)
    list(GET lines ${number} code)
    math(EXPR number "${number} + 1")
    set(where "${profile}:${number}")
    # CMake takes a command name in any case: SET( and Set( are set( too.
    if(NOT code MATCHES "^[ \t]*[Ss][Ee][Tt][ \t]*\\([ \t]*([A-Za-z0-9_]+)")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    # A set( over several lines, up to its closing parenthesis; a comment after it goes.
    while(NOT code MATCHES "\\)" AND number LESS count)
      list(GET lines ${number} more)
      string(APPEND code " ${more}")
      math(EXPR number "${number} + 1")
    endwhile()
    string(REGEX REPLACE "\\)[ \t]*#.*$" ")" code "${code}")
    if(name IN_LIST UPDATER_PROFILE_BUILD_OPTIONS)
      continue()
    endif()
    if(NOT name IN_LIST UPDATER_PROFILE_SETTINGS)
      if(name MATCHES "^(DEVICE|UPDATER|ZUZEV|ORVEXUPDATE)_")
        message(FATAL_ERROR "${where}: ${name}: is no setting of this build (docs/settings.md "
          "lists them); a misspelt setting would leave its default in place")
      endif()
      continue()
    endif()
    if(NOT code MATCHES "[ \t]CACHE[ \t]")
      message(FATAL_ERROR "${where}: ${name}: set without CACHE: CMake would drop the value "
        "and build with the default. Write set(${name} \"value\" CACHE STRING \"\") "
        "(CACHE FILEPATH for a file)")
    endif()
    list(APPEND names ${name})
  endwhile()
  if(NOT names)
    list(JOIN UPDATER_PROFILE_SETTINGS ", " known)
    message(FATAL_ERROR "UPDATER_PROFILE: ${profile} sets none of the settings (${known}): "
      "the build would be the defaults'")
  endif()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The value each setting ends with: the profile's, unless the cache holds one that neither
# the profile nor its default gave at the last configure (a -D on the command line), or the
# profile no longer sets it (then the default again). UPDATER_PROFILE_GAVE_<NAME> remembers
# what the last configure ended with.
function(updater_read_profile profile)
  set(names "")
  if(NOT profile STREQUAL "")
    updater_profile_names("${profile}" names)
  endif()
  foreach(name IN LISTS UPDATER_PROFILE_SETTINGS)
    set(had_${name} FALSE)
    if(DEFINED CACHE{${name}})
      set(had_${name} TRUE)
      set(old_${name} "$CACHE{${name}}")
      get_property(type_${name} CACHE ${name} PROPERTY TYPE)
      unset(${name} CACHE)
    endif()
  endforeach()
  if(NOT profile STREQUAL "")
    include("${profile}")
  endif()
  set(told "")
  foreach(name IN LISTS UPDATER_PROFILE_SETTINGS)
    set(gave_name UPDATER_PROFILE_GAVE_${name})
    set(last_known FALSE)
    if(DEFINED CACHE{${gave_name}})
      set(last_known TRUE)
      set(last "$CACHE{${gave_name}}")
    endif()
    # Changed since the last configure: not by the profile, so by hand.
    set(by_hand FALSE)
    if(had_${name} AND (NOT last_known OR NOT old_${name} STREQUAL last))
      set(by_hand TRUE)
    endif()
    if(name IN_LIST names)
      set(new "$CACHE{${name}}")
      if(by_hand AND NOT old_${name} STREQUAL new)
        message(STATUS "${name}: '${old_${name}}' from the command line is used, not the "
          "profile's '${new}'; configure without -D${name} to take the profile's")
        set(new "${old_${name}}")
      elseif(had_${name} AND NOT old_${name} STREQUAL new)
        message(STATUS "${name}: '${new}' from the changed profile (was '${old_${name}}')")
      endif()
      get_property(type CACHE ${name} PROPERTY TYPE)
      set(${name} "${new}" CACHE ${type} "" FORCE)
      list(APPEND told ${name})
    elseif(had_${name})
      if(by_hand)
        set(${name} "${old_${name}}" CACHE ${type_${name}} "" FORCE)
      elseif(name IN_LIST UPDATER_PROFILE_NAMES)
        # The last configure's value came from a profile, which no longer sets it: the
        # default takes its place.
        message(STATUS "${name}: no longer set by a profile, back to its default")
      endif()
    endif()
  endforeach()
  set(UPDATER_PROFILE_NAMES "${names}" CACHE INTERNAL "The settings the profile set")
  if(told)
    list(JOIN told ", " told)
    message(STATUS "Profile ${profile} sets: ${told}")
  endif()
endfunction()

if(NOT UPDATER_PROFILE STREQUAL "")
  if(NOT EXISTS "${UPDATER_PROFILE}" OR IS_DIRECTORY "${UPDATER_PROFILE}")
    message(FATAL_ERROR "UPDATER_PROFILE: there is no file '${UPDATER_PROFILE}'")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${UPDATER_PROFILE}")
endif()
updater_read_profile("${UPDATER_PROFILE}")

# At the end of the configure: what each setting ended with, for the next configure to tell
# an edit of the profile from a value given by hand.
function(updater_remember_settings)
  foreach(name IN LISTS UPDATER_PROFILE_SETTINGS)
    if(DEFINED CACHE{${name}})
      set(UPDATER_PROFILE_GAVE_${name} "$CACHE{${name}}" CACHE INTERNAL "")
    else()
      unset(UPDATER_PROFILE_GAVE_${name} CACHE)
    endif()
  endforeach()
endfunction()
