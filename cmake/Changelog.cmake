# CHANGELOG.md is the one list of what changed in each release: the Debian changelog is made
# from it and the Windows zips carry it. Its newest entry must name the project's version; its
# date is the release's, which every packaged file made at configure time carries as its time,
# so that no build time gets into a package.
#
# An entry is a heading "## VERSION - YYYY-MM-DD" and a list of items, each "- text" with its
# continuation lines indented by two spaces.
set(UPDATER_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${UPDATER_CHANGELOG})
file(READ ${UPDATER_CHANGELOG} changelog_text)
if(changelog_text MATCHES ";")
  message(FATAL_ERROR "CHANGELOG.md: holds a ';', which the build cannot carry through; write "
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
  message(FATAL_ERROR "CHANGELOG.md: no entry (## VERSION - YYYY-MM-DD)")
endif()
list(GET changelog_headings 0 newest)
if(NOT newest MATCHES "^## ([0-9][0-9.]*) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
  message(FATAL_ERROR "CHANGELOG.md: the newest entry's heading '${newest}' is not "
    "'## VERSION - YYYY-MM-DD'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR
    "CHANGELOG.md: the newest entry is ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()
set(UPDATER_RELEASE_DAY ${CMAKE_MATCH_2})
# Noon UTC of the release day: the same moment in every zone.
execute_process(COMMAND date -u -d "${UPDATER_RELEASE_DAY} 12:00:00 UTC" +%s
  OUTPUT_VARIABLE UPDATER_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT UPDATER_RELEASE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "CHANGELOG.md: ${UPDATER_RELEASE_DAY} is no date")
endif()

# updater_debian_changelog(PACKAGE MAINTAINER OUT): CHANGELOG.md in Debian's format, every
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
        message(FATAL_ERROR "CHANGELOG.md: '${line}' has no date")
      endif()
      set(entry "${package} (${version}) unstable; urgency=medium\n\n")
      set(in_entry TRUE)
    elseif(in_entry AND line MATCHES "^- (.+)$")
      string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
    elseif(in_entry AND line MATCHES "^  ([^ ].*)$")
      string(APPEND entry "    ${CMAKE_MATCH_1}\n")
    elseif(in_entry AND NOT line STREQUAL "")
      message(FATAL_ERROR "CHANGELOG.md: '${line}' is neither an item (- text) nor its "
        "continuation (two spaces, then text)")
    endif()
    string(LENGTH "${line}" length)
    if(in_entry AND length GREATER 78)
      message(FATAL_ERROR "CHANGELOG.md: a line of an entry is longer than 78 characters, "
        "too long for the Debian changelog: '${line}'")
    endif()
  endforeach()
  string(APPEND text "${entry}\n -- ${maintainer}  ${date}\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
