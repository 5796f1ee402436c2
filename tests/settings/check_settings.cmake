# Configures the settings project once per case: a bad value must stop the configure with a
# message that names the variable (and says what is wrong), good values must pass, print the
# device family with its guards and reach the settings file the scripts read.
#
# A case is "EXPECT|PATTERN|SETTING|...": EXPECT is OK or the variable the message must name,
# PATTERN a regular expression the message (for OK: the configure's output) must match.
# A SETTING "-DNAME=VALUE" goes on the command line; "NAME=VALUE" into a profile given as
# UPDATER_PROFILE, as a device maker writes one; "RAW:TEXT" into the profile as it is, <nl>
# standing for a line break there. <sc> stands for a semicolon, <work> for the work folder.
set(data ${SOURCE_DIR}/data)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/files")
set(files ${WORK_DIR}/files)
file(WRITE ${files}/image.bin "0123456789012345678901234567890123456789")
file(WRITE ${files}/short.bin "too short")
string(REPEAT "x" 1310680 big)
file(WRITE ${files}/big.bin "${big}")
file(WRITE ${files}/not-an-icon.png "plain text")
file(WRITE ${files}/changelog.md "# Our releases\n\n## 2.1.0 - 2027-03-04\n\n- The keypad's second image.\n\n## 2.0.0 - 2026-11-30\n\n- First release.\n")

set(cases
  # The defaults, and a whole profile of a maker's own.
  "OK|vendor 0xF055.*entry guards: Zuzev 0x5A, 0xA5, 0x01, OrvexUpdate 0xC3, 0x3C, 0x02"
  "OK|vendor 0x2E8A, products 0x1234 0x1235 0x5678 0x5679 0x567A.*entry guards: Zuzev 0x11, 0x22, 0x33, OrvexUpdate 0x44, 0x55, 0x66\n.*Ships Zuzev \\(command tv-zuzev\\), image Zuzev.bin: .*/image.bin|DEVICE_VENDOR_ID=0x2E8A|DEVICE_PID_A1=0x1234|DEVICE_PID_A2=0x1235|DEVICE_PID_B1=0x5678|DEVICE_PID_B2=0x5679|DEVICE_PID_B3=0x567a|ZUZEV_ENTRY_GUARD=0x11, 0x22 ,0x33|ORVEXUPDATE_ENTRY_GUARD=0X44,0x55,0x66|ZUZEV_IMAGE=<work>/image.bin|ZUZEV_COMMAND=tv-zuzev|UPDATER_COMPANY=Tellavin Gerätebau & Söhne|UPDATER_MAINTAINER=Jo Tell <jo@tellavin.example>|UPDATER_HOMEPAGE=https://tellavin.example/update|UPDATER_BUG_REPORT=support@tellavin.example|UPDATER_COPYRIGHT=2025-2027 Tellavin GmbH|UPDATER_PACKAGE_NAME=tellavin-update|UPDATER_APPSTREAM_PREFIX=example.tellavin|UPDATER_ICON=${data}/deep-256.png"
  "OK|Profile .*case-3.cmake sets: UPDATER_PROGRAMS, ORVEXUPDATE_IMAGE\n.*Ships OrvexUpdate|UPDATER_PROGRAMS=OrvexUpdate|ORVEXUPDATE_IMAGE=<work>/image.bin"
  "OK|leading zeros|DEVICE_VENDOR_ID=0x00F055|UPDATER_PRODUCT_NAME=leading zeros"

  # An ID: 0x first, hex digits only, 16 bits, not zero. Bare digits are never read as hex.
  "DEVICE_PID_A1|'4660' has no 0x. Write a 16-bit ID in hex with 0x: 4660 in decimal is 0x1234. 0x4660 if the digits were meant as hex|-DDEVICE_PID_A1=4660"
  "DEVICE_PID_B1|'24992' has no 0x.* 24992 in decimal is 0x61A0. as hex digits, 0x24992 is too large for a 16-bit ID|DEVICE_PID_B1=24992"
  "DEVICE_PID_B2|'70000' has no 0x.* as a decimal number, 70000 does not fit 16 bits. as hex digits, 0x70000 is too large|DEVICE_PID_B2=70000"
  "ZUZEV_ENTRY_GUARD|'90' has no 0x.* 90 in decimal is 0x5A. 0x90 if the digits were meant as hex|ZUZEV_ENTRY_GUARD=90,0xA5,0x01"
  "DEVICE_VENDOR_ID|'1234' has no 0x|DEVICE_VENDOR_ID=1234"
  "DEVICE_PID_A2|'0x0A0G' is not a 16-bit ID|DEVICE_PID_A2=0x0A0G"
  "DEVICE_PID_B1|' 0x0B01' is not|DEVICE_PID_B1= 0x0B01"
  "DEVICE_PID_B2|'0x0B02h' is not|DEVICE_PID_B2=0x0B02h"
  "DEVICE_PID_B3|'0x' is not|DEVICE_PID_B3=0x"
  "DEVICE_PID_B2|'' is not|-DDEVICE_PID_B2="
  "DEVICE_VENDOR_ID|too large|DEVICE_VENDOR_ID=0x10000"
  "DEVICE_PID_A1|too large|DEVICE_PID_A1=0x12345678901234567890"
  "DEVICE_PID_B3|too large|-DDEVICE_PID_B3=0x000012345"
  "DEVICE_VENDOR_ID|must not be zero|DEVICE_VENDOR_ID=0x0000"
  "DEVICE_PID_B3|equals DEVICE_PID_A1|DEVICE_PID_B3=0x0A01"
  # A guard: three bytes, each 0x and at most 0xFF.
  "ZUZEV_ENTRY_GUARD|exactly three bytes|ZUZEV_ENTRY_GUARD=0x5A,0xA5"
  "ZUZEV_ENTRY_GUARD|exactly three bytes|ZUZEV_ENTRY_GUARD=0x5A,0xA5,0x01,0x02"
  "ORVEXUPDATE_ENTRY_GUARD|'0x3Cz' is not a byte|ORVEXUPDATE_ENTRY_GUARD=0xC3,0x3Cz,0x02"
  "ORVEXUPDATE_ENTRY_GUARD|separate the bytes with commas|ORVEXUPDATE_ENTRY_GUARD=0xC3<sc>0x3C<sc>0x02"
  "ORVEXUPDATE_ENTRY_GUARD|'0x100' is too large|ORVEXUPDATE_ENTRY_GUARD=0x5A,0x100,0x01"
  "ZUZEV_ENTRY_GUARD|too large|ZUZEV_ENTRY_GUARD=0x5A,0x12345678901234567890,0x01"
  "ORVEXUPDATE_ENTRY_GUARD|must differ|ORVEXUPDATE_ENTRY_GUARD=0x5A,0xA5,0x01"

  # The programs, their images and commands.
  "UPDATER_PROGRAMS|names no program|UPDATER_PROGRAMS="
  "UPDATER_PROGRAMS|'Zuzev2' is no program|UPDATER_PROGRAMS=Zuzev2"
  "UPDATER_PROGRAMS|names Zuzev twice|UPDATER_PROGRAMS=Zuzev<sc>OrvexUpdate<sc>Zuzev"
  "ZUZEV_IMAGE|there is no file|ZUZEV_IMAGE=<work>/missing.bin"
  "ZUZEV_IMAGE|not an absolute path|ZUZEV_IMAGE=image.bin"
  "ORVEXUPDATE_IMAGE|9 bytes, not one whole record|ORVEXUPDATE_IMAGE=<work>/short.bin"
  "ORVEXUPDATE_IMAGE|1310680 bytes|ORVEXUPDATE_IMAGE=<work>/big.bin"
  "ZUZEV_IMAGE|not among UPDATER_PROGRAMS|UPDATER_PROGRAMS=OrvexUpdate|ZUZEV_IMAGE=<work>/image.bin"
  "ZUZEV_COMMAND|not a command name|ZUZEV_COMMAND=zu/zev"
  "ORVEXUPDATE_COMMAND|must not be empty|ORVEXUPDATE_COMMAND="
  "ORVEXUPDATE_COMMAND|equals ZUZEV_COMMAND|ZUZEV_COMMAND=update|ORVEXUPDATE_COMMAND=update"

  # The maker's names.
  "UPDATER_COMPANY|holds a tab, a line break or one of|UPDATER_COMPANY=Tellavin \"Devices\""
  "UPDATER_PRODUCT_NAME|must not be empty|UPDATER_PRODUCT_NAME="
  "UPDATER_PRODUCT_NAME|leaves nothing to name the zip|UPDATER_PRODUCT_NAME=+++"
  "UPDATER_VENDOR|starts or ends with a space|UPDATER_VENDOR=Tellavin "
  "UPDATER_VENDOR|holds a tab|UPDATER_VENDOR=Tell$avin"
  "UPDATER_MAINTAINER|a name and a mail address|UPDATER_MAINTAINER=jo@tellavin.example"
  "UPDATER_HOMEPAGE|a web address|UPDATER_HOMEPAGE=tellavin.example"
  "UPDATER_BUG_REPORT|a web address \\(https://...\\) or a mail address|UPDATER_BUG_REPORT=call us"
  "UPDATER_COPYRIGHT|a year and a holder|UPDATER_COPYRIGHT=Tellavin GmbH"
  "UPDATER_PACKAGE_NAME|a Debian package name|UPDATER_PACKAGE_NAME=Tellavin_Update"
  "UPDATER_APPSTREAM_PREFIX|a reverse-DNS prefix|UPDATER_APPSTREAM_PREFIX=tellavin"
  "UPDATER_APPSTREAM_PREFIX|a reverse-DNS prefix|UPDATER_APPSTREAM_PREFIX=com.tellavin-devices"
  "OK|Icon: .*square-256.png \\(16 32 48 64 128 256 pixels\\)|UPDATER_ICON=${data}/square-256.png"
  "OK|Icon: .*deep-256.png \\(16 32 48 64 128 256 pixels\\)|UPDATER_ICON=${data}/deep-256.png"
  "UPDATER_ICON|32 x 16 pixels. it takes a square PNG of 256 to 1024 pixels at 8 or 16 bits per channel|UPDATER_ICON=${data}/wide.png"
  "UPDATER_ICON|40 x 40 pixels. it takes|UPDATER_ICON=${data}/odd-size.png"
  "UPDATER_ICON|a PNG of 48 x 48 pixels. it takes a square PNG of 256|UPDATER_ICON=${data}/square-48.png"
  "UPDATER_ICON|an ICO of 20 pixels. it takes .* or an ICO with a 256 x 256 picture \\(or one each of 16, 32, 48 and 256\\)|UPDATER_ICON=${data}/only-20.ico"
  "UPDATER_ICON|an ICO of 16 pixels|UPDATER_ICON=${data}/only-16.ico"
  "UPDATER_ICON|not an ICO file. it takes|UPDATER_ICON=<work>/not-an-icon.png"
  "UPDATER_ICON|there is no file|UPDATER_ICON=<work>/missing.png"
  "UPDATER_DESCRIPTION|without a full stop|UPDATER_DESCRIPTION=Updates the pad."
  "UPDATER_DESCRIPTION|longer than 70|UPDATER_DESCRIPTION=Updates the firmware of every keypad, dial, pad and knob that we have ever made"
  "UPDATER_DISPLAY_NAME|holds a tab|UPDATER_DISPLAY_NAME=Tell\\avin"

  # The maker's version and changelog.
  "OK|Profile .* sets: UPDATER_VERSION, UPDATER_CHANGELOG|UPDATER_VERSION=2.1.0|UPDATER_CHANGELOG=<work>/changelog.md"
  "UPDATER_VERSION|'2.x' is not one to four numbers|UPDATER_VERSION=2.x"
  "UPDATER_VERSION|each number is at most 65535|UPDATER_VERSION=2.70000"
  "UPDATER_VERSION|is not one to four numbers|UPDATER_VERSION=1.2.3.4.5"
  "UPDATER_CHANGELOG|the newest entry is [0-9.]+, UPDATER_VERSION is 9.9.9|UPDATER_VERSION=9.9.9"
  "UPDATER_CHANGELOG|changelog.md: the newest entry is 2.1.0, UPDATER_VERSION is 2.0.0|UPDATER_VERSION=2.0.0|UPDATER_CHANGELOG=<work>/changelog.md"
  "UPDATER_CHANGELOG|there is no file|UPDATER_CHANGELOG=<work>/missing.md"

  # The profile itself: it must set something, with CACHE, and only settings of this build.
  "UPDATER_PROFILE|sets none of the settings|RAW:# a profile still to be written"
  "UPDATER_PROFILE|sets none of the settings|RAW:set(MY_VENDOR 0x1234 CACHE STRING \"\")"
  "case-[0-9]+.cmake:3|DEVICE_VENDOR_ID: set without CACHE: CMake would drop the value .* Write set.DEVICE_VENDOR_ID .value. CACHE STRING|UPDATER_COMPANY=Tellavin|RAW:# the vendor<nl>set(DEVICE_VENDOR_ID 0x1234)"
  "OK|Profile .* sets: DEVICE_VENDOR_ID, UPDATER_COMPANY\n|RAW:# the company<nl>set(UPDATER_COMPANY<nl>  \"Tellavin # 1\"<nl>  CACHE STRING \"\")  # over three lines<nl>set(DEVICE_VENDOR_ID 0x1234 CACHE STRING \"\")<nl>set(UPDATER_INSTALL_STRIP OFF CACHE BOOL \"\")"
  "DEVICE_VENDER_ID|is no setting of this build|RAW:set(DEVICE_VENDER_ID \"0x1234\" CACHE STRING \"\")"
  # CMake takes SET( as set(: the same checks hold.
  "case-[0-9]+.cmake:1|DEVICE_VENDOR_ID: set without CACHE|RAW:SET(DEVICE_VENDOR_ID 0x1234)"
  "DEVICE_VENDER_ID|is no setting of this build|RAW:Set(DEVICE_VENDER_ID \"0x1234\" CACHE STRING \"\")"
  "OK|DEVICE_VENDOR_ID: '0x4444' from the command line is used, not the profile's '0x3333'|DEVICE_VENDOR_ID=0x3333|-DDEVICE_VENDOR_ID=0x4444"
)

set(failures 0)
set(number 0)
foreach(case IN LISTS cases)
  math(EXPR number "${number} + 1")
  string(REPLACE "|" ";" parts "${case}")
  list(POP_FRONT parts expect pattern)
  set(dir ${WORK_DIR}/case-${number})
  set(profile "")
  set(command_line "")
  foreach(setting IN LISTS parts)
    string(REPLACE "<sc>" ";" setting "${setting}")
    string(REPLACE "<work>" "${files}" setting "${setting}")
    if(setting MATCHES "^-D")
      list(APPEND command_line "${setting}")
    elseif(setting MATCHES "^RAW:(.*)$")
      string(REPLACE "<nl>" "\n" raw "${CMAKE_MATCH_1}")
      string(APPEND profile "${raw}\n")
    else()
      string(FIND "${setting}" "=" eq)
      string(SUBSTRING "${setting}" 0 ${eq} name)
      math(EXPR eq "${eq} + 1")
      string(SUBSTRING "${setting}" ${eq} -1 value)
      string(APPEND profile "set(${name} [==[${value}]==] CACHE STRING \"\")\n")
    endif()
  endforeach()
  set(given "")
  if(NOT profile STREQUAL "")
    file(WRITE ${dir}.cmake "${profile}")
    set(given -DUPDATER_PROFILE=${dir}.cmake)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${given} -S "${SOURCE_DIR}" -B "${dir}"
      ${command_line}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(what "case ${number} (${parts})")
  # CMake wraps a message's lines: compare it as one line.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expect STREQUAL "OK")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${what} should configure: ${err}")
      math(EXPR failures "${failures} + 1")
    elseif(NOT out MATCHES "${pattern}")
      message(SEND_ERROR "${what}: the configure does not say '${pattern}':\n${out}")
      math(EXPR failures "${failures} + 1")
    elseif(NOT EXISTS ${dir}/generated/build_settings.sh)
      message(SEND_ERROR "${what}: no generated/build_settings.sh")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(result EQUAL 0 OR NOT err MATCHES "${expect}: .*${pattern}")
    message(SEND_ERROR "${what} should stop naming ${expect} with '${pattern}'; got: ${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# The scripts' settings file, sourced by a shell, gives back the maker's values unchanged.
set(dir ${WORK_DIR}/case-2)
execute_process(COMMAND sh -c ". ${dir}/generated/build_settings.sh && printf '%s|' \"$UPDATER_VID\" \"$UPDATER_PID_B3\" \"$UPDATER_ZUZEV_GUARD\" \"$UPDATER_PROGRAMS\" \"$UPDATER_ZUZEV_COMMAND\" \"$UPDATER_COMPANY\" \"$UPDATER_ZUZEV_IMAGE\" \"$UPDATER_ZIP_NAME\""
  OUTPUT_VARIABLE sourced RESULT_VARIABLE result)
set(want "2E8A|567A|11 22 33|Zuzev OrvexUpdate|tv-zuzev|Tellavin Gerätebau & Söhne|${files}/image.bin|FirmwareUpdate|")
if(NOT result EQUAL 0 OR NOT sourced STREQUAL want)
  message(SEND_ERROR "build_settings.sh gives '${sourced}', expected '${want}'")
  math(EXPR failures "${failures} + 1")
endif()

# An edited profile is picked up at the next configure, without --fresh; a setting it no
# longer sets takes its default again. STEPS: "PROFILE TEXT|OUTPUT PATTERN|UPDATER_VID".
set(dir ${WORK_DIR}/edited)
set(steps
  "set(DEVICE_VENDOR_ID 0x1234 CACHE STRING \"\")|Profile .* sets: DEVICE_VENDOR_ID|1234"
  "set(DEVICE_VENDOR_ID 0x2345 CACHE STRING \"\")|DEVICE_VENDOR_ID: '0x2345' from the changed profile \\(was '0x1234'\\)|2345"
  "set(UPDATER_COMPANY Tellavin CACHE STRING \"\")|DEVICE_VENDOR_ID: no longer set by a profile, back to its default|F055")
foreach(step IN LISTS steps)
  string(REPLACE "|" ";" parts "${step}")
  list(GET parts 0 text)
  list(GET parts 1 pattern)
  list(GET parts 2 want)
  math(EXPR number "${number} + 1")
  file(WRITE ${dir}.cmake "${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DUPDATER_PROFILE=${dir}.cmake -S "${SOURCE_DIR}"
      -B "${dir}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  execute_process(COMMAND sh -c ". ${dir}/generated/build_settings.sh && printf %s \"$UPDATER_VID\""
    OUTPUT_VARIABLE vid)
  if(NOT result EQUAL 0 OR NOT out MATCHES "${pattern}" OR NOT vid STREQUAL want)
    message(SEND_ERROR "profile edited to '${text}': expected '${pattern}' and vendor ${want}, "
      "got vendor '${vid}':\n${out}${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${number} settings cases failed")
endif()
message(STATUS "${number} settings cases passed")
