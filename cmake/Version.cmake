# The version of everything built: the .deb, the zips' names, the Windows exes' version
# blocks and manifests, AppStream and --version. The project's own, project(... VERSION),
# unless a device maker gives theirs: a release of their firmware is a release of their
# package, which apt offers as an upgrade only under a higher version. Windows wants four
# numbers: UPDATER_VERSION_QUAD is the version padded with zeros, like 1.0.0.0.
# (Read in a project only: a script includes this file for the checks below.)
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(UPDATER_VERSION "${PROJECT_VERSION}" CACHE STRING
    "The programs' and packages' version, one to four numbers like 2.1.0; the project's by default")
  if(NOT UPDATER_VERSION MATCHES "^([0-9]+)(\\.([0-9]+))?(\\.([0-9]+))?(\\.([0-9]+))?$")
    message(FATAL_ERROR "UPDATER_VERSION: '${UPDATER_VERSION}' is not one to four numbers "
      "separated by dots, like 2.1.0")
  endif()
  set(parts "${CMAKE_MATCH_1}" "${CMAKE_MATCH_3}" "${CMAKE_MATCH_5}" "${CMAKE_MATCH_7}")
  set(UPDATER_VERSION_QUAD "")
  foreach(i RANGE 3)
    # An unset part is empty, which a list would drop: each is taken by its index.
    list(GET parts ${i} number)
    if(number STREQUAL "")
      set(number 0)
    endif()
    if(number GREATER 65535 OR number MATCHES "^0[0-9]")
      message(FATAL_ERROR "UPDATER_VERSION: '${UPDATER_VERSION}': each number is at most 65535 "
        "and without leading zeros (Windows' version blocks hold 16 bits a part)")
    endif()
    list(APPEND UPDATER_VERSION_QUAD ${number})
  endforeach()
  list(JOIN UPDATER_VERSION_QUAD "." UPDATER_VERSION_QUAD)
endif()

# Stops the configure unless VERSION is what Windows' side-by-side loader takes as an
# assembly version: four parts, each 0 to 65535. A manifest with any other version makes
# Windows refuse to start the program at all (error 14001). WHAT names where it was found.
function(updater_check_windows_version version what)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "${what}: version '${version}' is not four numbers a.b.c.d; "
      "Windows refuses to start a program whose manifest says so")
  endif()
  foreach(i 1 2 3 4)
    if(CMAKE_MATCH_${i} GREATER 65535)
      message(FATAL_ERROR "${what}: version '${version}' has a part above 65535; "
        "Windows refuses to start a program whose manifest says so")
    endif()
  endforeach()
endfunction()

# The assembly version the configured manifest FILE carries, checked as above.
function(updater_check_manifest_version file)
  file(READ "${file}" manifest)
  if(NOT manifest MATCHES "<assemblyIdentity[^>]*[ \t\r\n]version=\"([^\"]*)\"")
    message(FATAL_ERROR "${file}: the manifest's assemblyIdentity has no version")
  endif()
  updater_check_windows_version("${CMAKE_MATCH_1}" "${file}")
endfunction()
