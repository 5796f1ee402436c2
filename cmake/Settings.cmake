# Everything a device maker sets, fixed when the programs are built: the device family each
# program serves, which programs are built and shipped, the firmware images shipped beside
# them, and the names that say who ships them. A maker keeps them in one profile
# (`cmake -DUPDATER_PROFILE=my-device.cmake --preset linux`, read by cmake/Profile.cmake);
# docs/settings.md lists them. A value that could be misread stops the configure with a
# message naming its variable.
include(${CMAKE_CURRENT_LIST_DIR}/Profile.cmake)

# ---- The device family ---------------------------------------------------------------------
set(DEVICE_VENDOR_ID "0xF055" CACHE STRING "USB vendor ID of the served device family (hex)")
set(DEVICE_PID_A1 "0x0A01" CACHE STRING "Product ID A1 (hex)")
set(DEVICE_PID_A2 "0x0A02" CACHE STRING "Product ID A2 (hex)")
set(DEVICE_PID_B1 "0x0B01" CACHE STRING "Product ID B1 (hex)")
set(DEVICE_PID_B2 "0x0B02" CACHE STRING "Product ID B2, served by both programs (hex)")
set(DEVICE_PID_B3 "0x0B03" CACHE STRING "Product ID B3 (hex)")
set(ZUZEV_ENTRY_GUARD "0x5A,0xA5,0x01" CACHE STRING "Zuzev's three bootloader entry guard bytes")
set(ORVEXUPDATE_ENTRY_GUARD "0xC3,0x3C,0x02" CACHE STRING "OrvexUpdate's three bootloader entry guard bytes")

# ---- The programs and their images -----------------------------------------------------------
set(UPDATER_PROGRAMS "Zuzev;OrvexUpdate" CACHE STRING
  "The programs built and shipped: Zuzev, OrvexUpdate or both")
set(ZUZEV_IMAGE "" CACHE FILEPATH "Firmware image shipped beside Zuzev as Zuzev.bin; empty: none")
set(ORVEXUPDATE_IMAGE "" CACHE FILEPATH
  "Firmware image shipped beside OrvexUpdate as orvex.bin; empty: none")
set(ZUZEV_COMMAND "Zuzev" CACHE STRING "Zuzev's command on Linux (its link, manual page and desktop entry)")
set(ORVEXUPDATE_COMMAND "OrvexUpdate" CACHE STRING
  "OrvexUpdate's command on Linux (its link, manual page and desktop entry)")

# ---- Who ships them --------------------------------------------------------------------------
set(UPDATER_COMPANY "The Firmware Update authors" CACHE STRING
  "CompanyName in the Windows programs' version block")
set(UPDATER_PRODUCT_NAME "Firmware Update" CACHE STRING
  "ProductName in the version block; the zip is named after it")
set(UPDATER_DISPLAY_NAME "" CACHE STRING
  "The name menus, software centres and the package show; empty: UPDATER_PRODUCT_NAME")
set(UPDATER_DESCRIPTION "Updates the firmware of a USB HID device" CACHE STRING
  "One line on what the programs do: the package's summary, the menu entries' comment")
set(UPDATER_VENDOR "The Firmware Update authors" CACHE STRING
  "Who ships the programs: the packages' vendor, the AppStream developer")
set(UPDATER_PACKAGE_NAME "firmware-update" CACHE STRING
  "The .deb's name; also names its program folder, udev rule, icon and documentation")
set(UPDATER_MAINTAINER "Firmware Update maintainers <maintainers@firmware-update.example>"
  CACHE STRING "The .deb's Maintainer and the changelog's signer: name <address>")
# Placeholders under the reserved .example domain, like the maintainer's address, until the
# project has its own; every download names them.
set(UPDATER_HOMEPAGE "https://firmware-update.example/" CACHE STRING
  "The programs' web page (https://...); empty: none")
set(UPDATER_BUG_REPORT "https://firmware-update.example/issues" CACHE STRING
  "Where users report problems: a web page (https://...) or a mail address; empty: none")
set(UPDATER_APPSTREAM_PREFIX "example.firmware_update" CACHE STRING
  "Reverse-DNS prefix of the AppStream component IDs (the maker's domain, reversed)")
set(UPDATER_COPYRIGHT "" CACHE STRING
  "The maker's copyright, year and holder (2027 Example Devices Ltd), beside the project's")
set(UPDATER_ICON "" CACHE FILEPATH
  "The programs' icon, a square PNG of at least 256 pixels or an ICO; empty: the project's")
# The device the simulated runs, the emulator and the kernel test play: its manufacturer and
# product strings, as the maker's device reports them.
set(UPDATER_DEVICE_MANUFACTURER "Sample Devices" CACHE STRING
  "The manufacturer string of the device the simulated runs and tests play")
set(UPDATER_DEVICE_PRODUCT "Sample" CACHE STRING
  "The first word of the product strings of the device the simulated runs and tests play")

# The programs this tree can build, the settings prefix of each and the image name each reads
# beside itself (single_pass_updater/ and retrying_updater/ read these very names).
set(UPDATER_KNOWN_PROGRAMS Zuzev OrvexUpdate)
set(UPDATER_Zuzev_PREFIX ZUZEV)
set(UPDATER_OrvexUpdate_PREFIX ORVEXUPDATE)
set(UPDATER_Zuzev_IMAGE_NAME Zuzev.bin)
set(UPDATER_OrvexUpdate_IMAGE_NAME orvex.bin)
# The programs' own limits on an image: at least one whole record, at most 32,766.
set(UPDATER_RECORD_BYTES 40)
set(UPDATER_MAX_IMAGE_BYTES 1310679)

# ---- Reading the values ----------------------------------------------------------------------

# Parses a hex number written 0xNN... into OUT (decimal), at most MAX_DIGITS significant hex
# digits, or stops naming VARIABLE. WHAT says what the number is, for the messages.
function(updater_parse_hex variable text max_digits what out)
  if(text MATCHES "^[0-9]+$")
    # Bare digits are never read, as hex or as decimal: the message offers both readings
    # that fit.
    string(REGEX REPLACE "^0+" "" digits "${text}")
    string(LENGTH "${digits}" length)
    math(EXPR bits "${max_digits} * 4")
    if(length GREATER max_digits)
      set(as_hex "as hex digits, 0x${text} is too large for ${what}")
    else()
      set(as_hex "0x${text} if the digits were meant as hex")
    endif()
    set(as_decimal "as a decimal number, ${text} does not fit ${bits} bits")
    if(length LESS 10)
      math(EXPR value "0${digits}")
      math(EXPR limit "1 << ${bits}")
      if(value LESS limit)
        updater_hex(${value} ${max_digits} hex)
        set(as_decimal "${text} in decimal is ${hex}")
      endif()
    endif()
    message(FATAL_ERROR "${variable}: '${text}' has no 0x. Write ${what} in hex with 0x: "
      "${as_decimal}; ${as_hex}")
  endif()
  if(NOT text MATCHES "^0[xX]([0-9A-Fa-f]+)$")
    message(FATAL_ERROR "${variable}: '${text}' is not ${what} written in hex like 0x1A2B "
      "(0x, then hex digits only)")
  endif()
  string(REGEX REPLACE "^0+" "" digits "${CMAKE_MATCH_1}")
  string(LENGTH "${digits}" length)
  if(length GREATER max_digits)
    message(FATAL_ERROR "${variable}: '${text}' is too large for ${what}")
  endif()
  if(digits STREQUAL "")
    set(digits 0)
  endif()
  math(EXPR value "0x${digits}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# One nonzero 16-bit ID.
function(updater_parse_id variable out)
  updater_parse_hex(${variable} "${${variable}}" 4 "a 16-bit ID" value)
  if(value EQUAL 0)
    message(FATAL_ERROR "${variable}: must not be zero")
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Three bytes "0xAA,0xBB,0xCC" (spaces around the commas allowed) into a list of decimals.
function(updater_parse_guard variable out)
  set(text "${${variable}}")
  if(text MATCHES ";")
    message(FATAL_ERROR "${variable}: '${text}': separate the bytes with commas, like 0x12,0x34,0x56")
  endif()
  string(REGEX REPLACE " *, *" ";" parts "${text}")
  list(LENGTH parts count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "${variable}: '${text}' must be exactly three bytes, like 0x12,0x34,0x56")
  endif()
  set(bytes "")
  foreach(part IN LISTS parts)
    updater_parse_hex(${variable} "${part}" 2 "a byte" value)
    list(APPEND bytes ${value})
  endforeach()
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

function(updater_hex value digits out)
  math(EXPR hex "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex}" 2 -1 bare)
  string(TOUPPER "${bare}" bare)
  string(LENGTH "${bare}" len)
  while(len LESS digits)
    set(bare "0${bare}")
    string(LENGTH "${bare}" len)
  endwhile()
  set(${out} "0x${bare}" PARENT_SCOPE)
endfunction()

# Text that goes into many kinds of file (resource scripts, XML, roff, desktop entries, shell
# settings): one line, at most MAX characters, none of the characters some of them cannot
# hold. EMPTY_OK: may be empty.
function(updater_check_text variable max empty_ok)
  set(text "${${variable}}")
  if(text STREQUAL "")
    if(NOT empty_ok)
      message(FATAL_ERROR "${variable}: must not be empty")
    endif()
    return()
  endif()
  if(text MATCHES "[\t\r\n\"\\\\;$`]")
    message(FATAL_ERROR "${variable}: '${text}' holds a tab, a line break or one of \" \\ ; $ ` "
      "which some of the files it goes into cannot hold")
  endif()
  if(text MATCHES "^ | $")
    message(FATAL_ERROR "${variable}: '${text}' starts or ends with a space")
  endif()
  string(LENGTH "${text}" length)
  if(length GREATER max)
    message(FATAL_ERROR "${variable}: longer than ${max} characters")
  endif()
endfunction()

# TEXT must match PATTERN whole, or the configure stops naming VARIABLE and saying WHAT.
function(updater_check_form variable pattern what)
  if(NOT "${${variable}}" MATCHES "${pattern}")
    message(FATAL_ERROR "${variable}: '${${variable}}' is not ${what}")
  endif()
endfunction()

# A file a setting names: empty, or an existing regular file (given as an absolute path, or
# relative to the folder cmake was started in). Sets OUT to its absolute path or empty.
function(updater_setting_file variable out)
  set(path "${${variable}}")
  if(path STREQUAL "")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  if(NOT IS_ABSOLUTE "${path}")
    message(FATAL_ERROR "${variable}: '${path}' is not an absolute path; in a profile, name files "
      "beside it as \${CMAKE_CURRENT_LIST_DIR}/name")
  endif()
  file(REAL_PATH "${path}" real)
  if(NOT EXISTS "${real}" OR IS_DIRECTORY "${real}")
    message(FATAL_ERROR "${variable}: there is no file '${path}'")
  endif()
  if(real MATCHES "[\"\\\\;$`\t\r\n]")
    message(FATAL_ERROR "${variable}: '${path}': the path holds one of \" \\ ; $ ` or a tab")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${real}")
  set(${out} "${real}" PARENT_SCOPE)
endfunction()

# ---- The device family -------------------------------------------------------------------------
updater_parse_id(DEVICE_VENDOR_ID UPDATER_VID)
set(pid_names DEVICE_PID_A1 DEVICE_PID_A2 DEVICE_PID_B1 DEVICE_PID_B2 DEVICE_PID_B3)
set(seen_pids "")
foreach(pid_name IN LISTS pid_names)
  updater_parse_id(${pid_name} value)
  foreach(seen IN LISTS seen_pids)
    string(REPLACE "=" ";" pair "${seen}")
    list(GET pair 0 other_name)
    list(GET pair 1 other_value)
    if(value EQUAL other_value)
      message(FATAL_ERROR "${pid_name}: equals ${other_name}; the five product IDs must be distinct")
    endif()
  endforeach()
  list(APPEND seen_pids "${pid_name}=${value}")
  set(UPDATER_${pid_name} ${value})
endforeach()

updater_parse_guard(ZUZEV_ENTRY_GUARD UPDATER_ZUZEV_GUARD)
updater_parse_guard(ORVEXUPDATE_ENTRY_GUARD UPDATER_ORVEX_GUARD)
if(UPDATER_ZUZEV_GUARD STREQUAL UPDATER_ORVEX_GUARD)
  message(FATAL_ERROR "ORVEXUPDATE_ENTRY_GUARD: must differ from ZUZEV_ENTRY_GUARD")
endif()

# ---- The programs and their images -------------------------------------------------------------
if(UPDATER_PROGRAMS STREQUAL "")
  message(FATAL_ERROR "UPDATER_PROGRAMS: names no program; give Zuzev, OrvexUpdate or both")
endif()
set(seen_programs "")
foreach(program IN LISTS UPDATER_PROGRAMS)
  if(NOT program IN_LIST UPDATER_KNOWN_PROGRAMS)
    message(FATAL_ERROR "UPDATER_PROGRAMS: '${program}' is no program of this tree "
      "(Zuzev or OrvexUpdate, separated by ;)")
  endif()
  if(program IN_LIST seen_programs)
    message(FATAL_ERROR "UPDATER_PROGRAMS: names ${program} twice")
  endif()
  list(APPEND seen_programs ${program})
endforeach()
# In the tree's order, whatever the order given.
set(UPDATER_SHIPPED_PROGRAMS "")
foreach(program IN LISTS UPDATER_KNOWN_PROGRAMS)
  if(program IN_LIST UPDATER_PROGRAMS)
    list(APPEND UPDATER_SHIPPED_PROGRAMS ${program})
  endif()
endforeach()

foreach(program IN LISTS UPDATER_KNOWN_PROGRAMS)
  set(prefix ${UPDATER_${program}_PREFIX})
  updater_check_text(${prefix}_COMMAND 64 FALSE)
  updater_check_form(${prefix}_COMMAND "^[A-Za-z0-9][A-Za-z0-9._+-]*$"
    "a command name (letters, digits and . _ + -)")
  set(UPDATER_${program}_COMMAND "${${prefix}_COMMAND}")

  updater_setting_file(${prefix}_IMAGE image)
  if(NOT image STREQUAL "" AND NOT program IN_LIST UPDATER_SHIPPED_PROGRAMS)
    message(FATAL_ERROR "${prefix}_IMAGE: ${program} is not among UPDATER_PROGRAMS, so its "
      "image would ship with no program")
  endif()
  if(NOT image STREQUAL "")
    file(SIZE "${image}" bytes)
    if(bytes LESS UPDATER_RECORD_BYTES)
      message(FATAL_ERROR "${prefix}_IMAGE: '${image}' holds ${bytes} bytes, not one whole "
        "record of ${UPDATER_RECORD_BYTES}: ${program} would send nothing")
    endif()
    if(bytes GREATER UPDATER_MAX_IMAGE_BYTES)
      message(FATAL_ERROR "${prefix}_IMAGE: '${image}' holds ${bytes} bytes; ${program} sends "
        "at most ${UPDATER_MAX_IMAGE_BYTES} and refuses a larger image")
    endif()
    math(EXPR tail "${bytes} % ${UPDATER_RECORD_BYTES}")
    if(NOT tail EQUAL 0)
      message(WARNING "${prefix}_IMAGE: the last ${tail} bytes of '${image}' are no whole "
        "record of ${UPDATER_RECORD_BYTES} bytes and are never sent")
    endif()
  endif()
  set(UPDATER_${program}_IMAGE "${image}")
endforeach()
if(UPDATER_Zuzev_COMMAND STREQUAL UPDATER_OrvexUpdate_COMMAND)
  message(FATAL_ERROR "ORVEXUPDATE_COMMAND: equals ZUZEV_COMMAND")
endif()

# ---- Who ships them ----------------------------------------------------------------------------
if(UPDATER_DISPLAY_NAME STREQUAL "")
  set(UPDATER_DISPLAY_NAME "${UPDATER_PRODUCT_NAME}")
endif()
foreach(variable UPDATER_COMPANY UPDATER_PRODUCT_NAME UPDATER_VENDOR UPDATER_DISPLAY_NAME)
  updater_check_text(${variable} 100 FALSE)
endforeach()
# The package's summary line: Debian wants it short and without a full stop at the end.
updater_check_text(UPDATER_DESCRIPTION 70 FALSE)
updater_check_form(UPDATER_DESCRIPTION "^.*[^.]$" "one line without a full stop at its end")
# A device's strings reach the programs through the system's code page: plain ASCII reads
# the same under every one.
foreach(variable UPDATER_DEVICE_MANUFACTURER UPDATER_DEVICE_PRODUCT)
  updater_check_text(${variable} 40 FALSE)
  updater_check_form(${variable} "^[ -~]+$" "plain ASCII (letters, digits, punctuation, spaces)")
endforeach()
updater_check_text(UPDATER_MAINTAINER 200 FALSE)
updater_check_form(UPDATER_MAINTAINER "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+>$"
  "a name and a mail address, like Jane Doe <jane@example.com>")
updater_check_text(UPDATER_HOMEPAGE 200 TRUE)
updater_check_form(UPDATER_HOMEPAGE "^(https?://[^ <>]+)?$" "empty or a web address (https://...)")
updater_check_text(UPDATER_BUG_REPORT 200 TRUE)
updater_check_form(UPDATER_BUG_REPORT "^(https?://[^ <>]+|[^ <>@:]+@[^ <>@]+)?$"
  "empty, a web address (https://...) or a mail address")
updater_check_text(UPDATER_COPYRIGHT 200 TRUE)
updater_check_form(UPDATER_COPYRIGHT "^([0-9][0-9, -]*[0-9] [^ ].*)?$"
  "empty or a year and a holder, like 2027 Example Devices Ltd")
# Debian's rule for package names.
updater_check_form(UPDATER_PACKAGE_NAME "^[a-z0-9][a-z0-9.+-]+$"
  "a Debian package name (lower-case letters, digits and . + -, at least two)")
# Reverse DNS: two or more dot-separated parts of letters, digits and underscores, each
# starting with a letter.
updater_check_form(UPDATER_APPSTREAM_PREFIX "^[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)+$"
  "a reverse-DNS prefix like com.example (parts of letters, digits and _)")
# The zip's name: the product name without what a file name should not hold.
string(REGEX REPLACE "[^A-Za-z0-9._-]" "" UPDATER_ZIP_NAME "${UPDATER_PRODUCT_NAME}")
if(UPDATER_ZIP_NAME STREQUAL "")
  message(FATAL_ERROR "UPDATER_PRODUCT_NAME: '${UPDATER_PRODUCT_NAME}' leaves nothing to name "
    "the zip after (it keeps only letters, digits and . _ -)")
endif()

# The Windows manifest's assembly name, Company.Product: letters and digits of each.
string(REGEX REPLACE "[^A-Za-z0-9]" "" manifest_company "${UPDATER_COMPANY}")
string(REGEX REPLACE "[^A-Za-z0-9]" "" manifest_product "${UPDATER_PRODUCT_NAME}")
foreach(part manifest_company manifest_product)
  if(${part} STREQUAL "" OR ${part} MATCHES "^[0-9]")
    string(PREPEND ${part} "Updater")
  endif()
endforeach()
set(UPDATER_MANIFEST_NAME "${manifest_company}.${manifest_product}")

# The icon: a square PNG of at least 256 pixels or an ICO, made here into the Windows icon and
# the icon theme's pictures (packaging/icons/icon_set.py), or refused with what it takes.
# UPDATER_ICON_SET_DIR: where the pictures are; UPDATER_ICON_SET_SIZES: the theme's sizes.
updater_setting_file(UPDATER_ICON UPDATER_ICON_FILE)
set(UPDATER_ICON_SET_DIR "")
if(NOT UPDATER_ICON_FILE STREQUAL "")
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    message(FATAL_ERROR "UPDATER_ICON: making the icon files needs python3")
  endif()
  set(icon_set ${CMAKE_CURRENT_LIST_DIR}/../packaging/icons/icon_set.py)
  set(UPDATER_ICON_SET_DIR ${CMAKE_BINARY_DIR}/generated/icon)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${icon_set} ${UPDATER_ICON_FILE}
      ${UPDATER_ICON_SET_DIR}
    OUTPUT_VARIABLE sizes ERROR_VARIABLE problem RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "UPDATER_ICON: ${problem}")
  endif()
  separate_arguments(UPDATER_ICON_SET_SIZES UNIX_COMMAND "${sizes}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${icon_set}
    ${CMAKE_CURRENT_LIST_DIR}/../packaging/icons/make_icon.py)
  message(STATUS "Icon: ${UPDATER_ICON_FILE} (${sizes} pixels)")
endif()

# ---- For the code and for the other generated files ----------------------------------------------
updater_hex(${UPDATER_VID} 4 UPDATER_VID_HEX)
foreach(pid_name IN LISTS pid_names)
  updater_hex(${UPDATER_${pid_name}} 4 UPDATER_${pid_name}_HEX)
endforeach()
set(guard_text "")
foreach(which ZUZEV ORVEX)
  set(items "")
  foreach(b IN LISTS UPDATER_${which}_GUARD)
    updater_hex(${b} 2 hb)
    list(APPEND items ${hb})
  endforeach()
  list(JOIN items ", " UPDATER_${which}_GUARD_CPP)
  list(TRANSFORM items REPLACE "^0x" "")
  list(JOIN items " " UPDATER_${which}_GUARD_BYTES)
endforeach()

# The udev rule's file name, after the package's (two makers' packages must not share it),
# which the package installs and the console programs name to a user who may not open the
# device.
set(UPDATER_UDEV_RULES_NAME 70-${UPDATER_PACKAGE_NAME}.rules)

# Each console program's command: on Linux the window program's in lower case with "-cli"
# (zuzev-cli), so that it follows a maker's command; on Windows its executable's name.
foreach(program IN LISTS UPDATER_KNOWN_PROGRAMS)
  string(TOLOWER "${UPDATER_${program}_COMMAND}" UPDATER_${program}_DESKTOP_ID)
  if(WIN32)
    string(TOLOWER "${program}-cli" UPDATER_${program}_CONSOLE_COMMAND)
  else()
    set(UPDATER_${program}_CONSOLE_COMMAND "${UPDATER_${program}_DESKTOP_ID}-cli")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/device_settings.h.in
  ${CMAKE_BINARY_DIR}/generated/device_settings.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/program_settings.h.in
  ${CMAKE_BINARY_DIR}/generated/program_settings.h @ONLY)
add_library(device_settings INTERFACE)
target_include_directories(device_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)

# Writes CONTENT into FILE, as it is, unless FILE already holds it.
function(updater_write_if_changed file content)
  set(written "")
  if(EXISTS "${file}")
    file(READ "${file}" written)
  endif()
  if(NOT written STREQUAL content)
    file(WRITE "${file}" "${content}")
  endif()
endfunction()

# The same values for scripts: every suite reads the device it is to play and the names it is
# to find from the build it tests, never from literals of its own.
function(updater_shell_value name value out)
  string(REPLACE "'" "'\\''" quoted "${value}")
  set(${out} "${${out}}${name}='${quoted}'\n" PARENT_SCOPE)
endfunction()
set(UPDATER_SETTINGS_SHELL "# The build's settings, generated at configure time; sourced by the test scripts.\n")
foreach(pair "VID;${UPDATER_VID_HEX}" "PID_A1;${UPDATER_DEVICE_PID_A1_HEX}"
    "PID_A2;${UPDATER_DEVICE_PID_A2_HEX}" "PID_B1;${UPDATER_DEVICE_PID_B1_HEX}"
    "PID_B2;${UPDATER_DEVICE_PID_B2_HEX}" "PID_B3;${UPDATER_DEVICE_PID_B3_HEX}")
  list(GET pair 0 key)
  list(GET pair 1 value)
  string(SUBSTRING "${value}" 2 -1 value)
  updater_shell_value(UPDATER_${key} "${value}" UPDATER_SETTINGS_SHELL)
endforeach()
updater_shell_value(UPDATER_ZUZEV_GUARD "${UPDATER_ZUZEV_GUARD_BYTES}" UPDATER_SETTINGS_SHELL)
updater_shell_value(UPDATER_ORVEXUPDATE_GUARD "${UPDATER_ORVEX_GUARD_BYTES}" UPDATER_SETTINGS_SHELL)
list(JOIN UPDATER_SHIPPED_PROGRAMS " " programs)
updater_shell_value(UPDATER_PROGRAMS "${programs}" UPDATER_SETTINGS_SHELL)
foreach(program IN LISTS UPDATER_KNOWN_PROGRAMS)
  set(prefix ${UPDATER_${program}_PREFIX})
  updater_shell_value(UPDATER_${prefix}_IMAGE "${UPDATER_${program}_IMAGE}" UPDATER_SETTINGS_SHELL)
  updater_shell_value(UPDATER_${prefix}_IMAGE_NAME "${UPDATER_${program}_IMAGE_NAME}" UPDATER_SETTINGS_SHELL)
  updater_shell_value(UPDATER_${prefix}_COMMAND "${UPDATER_${program}_COMMAND}" UPDATER_SETTINGS_SHELL)
endforeach()
foreach(name COMPANY PRODUCT_NAME DISPLAY_NAME DESCRIPTION VENDOR PACKAGE_NAME MAINTAINER
    HOMEPAGE BUG_REPORT APPSTREAM_PREFIX COPYRIGHT ZIP_NAME MANIFEST_NAME DEVICE_MANUFACTURER
    DEVICE_PRODUCT)
  updater_shell_value(UPDATER_${name} "${UPDATER_${name}}" UPDATER_SETTINGS_SHELL)
endforeach()
updater_shell_value(UPDATER_ICON "${UPDATER_ICON_FILE}" UPDATER_SETTINGS_SHELL)
# The version and changelog, where the project's build defines them (not the settings check's).
if(DEFINED UPDATER_VERSION)
  updater_shell_value(UPDATER_VERSION "${UPDATER_VERSION}" UPDATER_SETTINGS_SHELL)
  updater_shell_value(UPDATER_CHANGELOG "${UPDATER_CHANGELOG}" UPDATER_SETTINGS_SHELL)
endif()
updater_write_if_changed(${CMAKE_BINARY_DIR}/generated/build_settings.sh "${UPDATER_SETTINGS_SHELL}")

message(STATUS "Device family: vendor ${UPDATER_VID_HEX}, products ${UPDATER_DEVICE_PID_A1_HEX} "
  "${UPDATER_DEVICE_PID_A2_HEX} ${UPDATER_DEVICE_PID_B1_HEX} ${UPDATER_DEVICE_PID_B2_HEX} "
  "${UPDATER_DEVICE_PID_B3_HEX}; entry guards: Zuzev ${UPDATER_ZUZEV_GUARD_CPP}, OrvexUpdate "
  "${UPDATER_ORVEX_GUARD_CPP}")
foreach(program IN LISTS UPDATER_SHIPPED_PROGRAMS)
  set(image "${UPDATER_${program}_IMAGE}")
  if(image STREQUAL "")
    set(image "none shipped")
  endif()
  message(STATUS "Ships ${program} (command ${UPDATER_${program}_COMMAND}), image "
    "${UPDATER_${program}_IMAGE_NAME}: ${image}")
endforeach()
message(STATUS "Shipped as: ${UPDATER_PRODUCT_NAME} by ${UPDATER_COMPANY}, package "
  "${UPDATER_PACKAGE_NAME}")
updater_remember_settings()
