# The changelog is the one list of what changed in each release: the Debian changelog is made
# from it and the Windows zips carry it. It is the project's CHANGELOG.md, unless a device
# maker gives their own (UPDATER_CHANGELOG) beside their version (UPDATER_VERSION): their
# package lists their releases. Its newest entry must name UPDATER_VERSION; its
# date is the release's, which every packaged file made at configure time carries as its time,
# so that no build time gets into a package.
#
# An entry is a heading "## VERSION - YYYY-MM-DD" and a list of items, each "- text" with its
# continuation lines indented by two spaces.
set(UPDATER_CHANGELOG "${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md" CACHE FILEPATH
  "The releases' changelog, in the form of CHANGELOG.md; the project's by default")
if(NOT IS_ABSOLUTE "${UPDATER_CHANGELOG}" OR NOT EXISTS "${UPDATER_CHANGELOG}"
    OR IS_DIRECTORY "${UPDATER_CHANGELOG}")
  message(FATAL_ERROR "UPDATER_CHANGELOG: there is no file '${UPDATER_CHANGELOG}' (in a "
    "profile, name it beside the profile as \${CMAKE_CURRENT_LIST_DIR}/name)")
endif()
if(UPDATER_CHANGELOG MATCHES "[\"\\;$`\t\r\n]")
  message(FATAL_ERROR "UPDATER_CHANGELOG: '${UPDATER_CHANGELOG}': the path holds one of \" \\ ; $ ` or a tab")
endif()
file(REAL_PATH "${UPDATER_CHANGELOG}" UPDATER_CHANGELOG)
get_filename_component(changelog_name "${UPDATER_CHANGELOG}" NAME)
set(changelog_what "UPDATER_CHANGELOG: ${changelog_name}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${UPDATER_CHANGELOG})
file(READ ${UPDATER_CHANGELOG} changelog_text)
if(changelog_text MATCHES ";")
  message(FATAL_ERROR "${changelog_what}: holds a ';', which the build cannot carry through; write "
    "a comma or a full stop")
endif()
string(REPLACE "\n" ";" changelog_lines "${changelog_text}")
set(changelog_headings "")
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ")
    list(APPEND changelog_headings "${line}")
  endif()
endforeach()
if(NOT changelog_headings)
  message(FATAL_ERROR "${changelog_what}: no entry (## VERSION - YYYY-MM-DD)")
endif()
list(GET changelog_headings 0 newest)
if(NOT newest MATCHES "^## ([0-9][0-9.]*) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
  message(FATAL_ERROR "${changelog_what}: the newest entry's heading '${newest}' is not "
    "'## VERSION - YYYY-MM-DD'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL UPDATER_VERSION)
  message(FATAL_ERROR
    "${changelog_what}: the newest entry is ${CMAKE_MATCH_1}, UPDATER_VERSION is "
    "${UPDATER_VERSION}: add an entry for ${UPDATER_VERSION}, or set UPDATER_VERSION to the entry's")
endif()
set(UPDATER_RELEASE_DAY ${CMAKE_MATCH_2})
# Noon UTC of the release day: the same moment in every zone.
execute_process(COMMAND date -u -d "${UPDATER_RELEASE_DAY} 12:00:00 UTC" +%s
  OUTPUT_VARIABLE UPDATER_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT UPDATER_RELEASE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "${changelog_what}: ${UPDATER_RELEASE_DAY} is no date")
endif()

# updater_debian_changelog(PACKAGE MAINTAINER OUT): the changelog in Debian's format, every
# entry under PACKAGE and signed by MAINTAINER at noon UTC of its day.
function(updater_debian_changelog package maintainer out)
  set(text "")
  set(entry "")
  set(in_entry FALSE)
  foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^## ([0-9][0-9.]*) - ([0-9-]+)$")
      if(in_entry)
        string(APPEND text "${entry}\n -- ${maintainer}  ${date}\n\n")
      endif()
      set(version ${CMAKE_MATCH_1})
      execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 12:00:00 UTC"
        OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${changelog_what}: '${line}' has no date")
      endif()
      set(entry "${package} (${version}) unstable; urgency=medium\n\n")
      set(in_entry TRUE)
    elseif(in_entry AND line MATCHES "^- (.+)$")
      string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
    elseif(in_entry AND line MATCHES "^  ([^ ].*)$")
      string(APPEND entry "    ${CMAKE_MATCH_1}\n")
    elseif(in_entry AND NOT line STREQUAL "")
      message(FATAL_ERROR "${changelog_what}: '${line}' is neither an item (- text) nor its "
        "continuation (two spaces, then text)")
    endif()
    string(LENGTH "${line}" length)
    if(in_entry AND length GREATER 78)
      message(FATAL_ERROR "${changelog_what}: a line of an entry is longer than 78 characters, "
        "too long for the Debian changelog: '${line}'")
    endif()
  endforeach()
  string(APPEND text "${entry}\n -- ${maintainer}  ${date}\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
