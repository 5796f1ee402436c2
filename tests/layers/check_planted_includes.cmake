# cmake -DSOURCE_DIR=<tree> -DSCRATCH=<folder> -DFOLDERS=<a,b,...> -DCHECK=<check_includes.cmake>
#       -P check_planted_includes.cmake
#
# The product sources as they are pass the include check; a copy of them with one include
# planted that climbs out of its folder, names an absolute path or is computed fails it, with
# the file and line in the message.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" folders "${FOLDERS}")
file(REMOVE_RECURSE ${SCRATCH})
set(sources "")
foreach(folder IN LISTS folders)
  if(EXISTS ${SOURCE_DIR}/${folder})
    file(COPY ${SOURCE_DIR}/${folder} DESTINATION ${SCRATCH}
      FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp" PATTERN "*.in" PATTERN "*.rc")
    file(GLOB_RECURSE found ${SCRATCH}/${folder}/*)
    list(APPEND sources ${found})
  endif()
endforeach()
list(JOIN sources "\n" text)
file(WRITE ${SCRATCH}/sources.txt "${text}\n")

function(run_check out_status out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${SCRATCH} -DSOURCES=${SCRATCH}/sources.txt
    -P ${CHECK} RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_status} ${status} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

run_check(status text)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The product sources as they are fail the include check:\n${text}")
endif()

# file|line planted before its first line
set(plants
  "device_link/device_link.cpp|#include \"../simulator/forwarding_hid.h\""
  "device_link/device_link.cpp|#include \"../simulator/timeline.h\""
  "device_link/hid_api.h|#include \"../tests/support/temp_folder.h\""
  "base/file_snapshot.h|#include \"../update_protocol/reports.h\""
  "toolkit/ui.h|  #  include <../../build/include/virtual_hid/simulator/virtual_hid.h>"
  "device_link/device_link.cpp|#include \"/usr/include/gtest/gtest.h\""
  "device_link/device_link.cpp|#include SIMULATOR_HEADER")
set(failures "")
foreach(plant IN LISTS plants)
  string(FIND "${plant}" "|" split)
  string(SUBSTRING "${plant}" 0 ${split} file)
  math(EXPR after "${split} + 1")
  string(SUBSTRING "${plant}" ${after} -1 line)
  set(path ${SCRATCH}/${file})
  if(NOT EXISTS ${path})
    string(APPEND failures "${file}: not in the tree any more; plant into another file\n")
    continue()
  endif()
  file(READ ${path} original)
  file(WRITE ${path} "${line}\n${original}")
  run_check(status text)
  file(WRITE ${path} "${original}")
  string(STRIP "${line}" shown)
  string(REGEX REPLACE "[ \t]+" " " shown "${shown}")
  string(REGEX REPLACE "[ \t\n]+" " " flat "${text}")
  string(FIND "${flat}" "${file}:1: ${shown}" named)
  if(status EQUAL 0)
    string(APPEND failures "${file}: \"${line}\" passed the include check\n")
  elseif(named EQUAL -1)
    string(APPEND failures "${file}: \"${line}\" failed without naming the file:\n${text}\n")
  else()
    message(STATUS "${file}: ${shown} is refused")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
