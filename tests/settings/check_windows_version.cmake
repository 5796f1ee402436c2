cmake_minimum_required(VERSION 3.25)
# The configure-time check of the manifest's assembly version: run once per case in a cmake of
# its own (a refused version stops that cmake), it must take exactly what Windows' loader takes.
#   cmake -DVERSION_FILE=cmake/Version.cmake -P check_windows_version.cmake
if(DEFINED CASE)
  include(${VERSION_FILE})
  updater_check_windows_version("${CASE}" "case")
  return()
endif()
set(cases
  "OK|1.0.0.0" "OK|0.0.0.0" "OK|65535.65535.65535.65535" "OK|2.14.7.3"
  "BAD|1.0.0" "BAD|1.0" "BAD|1" "BAD|1.0.0.0.0" "BAD|1.0.0.65536" "BAD|70000.0.0.0"
  "BAD|1.0.0.x" "BAD|1..0.0" "BAD|-1.0.0.0" "BAD|")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 expect)
  list(LENGTH parts n)
  set(version "")
  if(n GREATER 1)
    list(GET parts 1 version)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DCASE=${version} -DVERSION_FILE=${VERSION_FILE}
    -P ${CMAKE_CURRENT_LIST_FILE} RESULT_VARIABLE result ERROR_VARIABLE err)
  if(expect STREQUAL "OK" AND NOT result EQUAL 0)
    message(SEND_ERROR "'${version}' should pass: ${err}")
    math(EXPR failures "${failures} + 1")
  elseif(expect STREQUAL "BAD" AND (result EQUAL 0 OR NOT err MATCHES "Windows refuses"))
    message(SEND_ERROR "'${version}' should be refused; got: ${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} version case(s) failed")
endif()
