# cmake -DPROBE=<probe tree> -DSCRATCH=<folder> -DLAYERS_CMAKE=<cmake/Layers.cmake>
#       -DGENERATOR=<generator> [-DTOOLCHAIN=<file>] -P check_injections.cmake
#
# Plants, one at a time, each way of bringing test code into a shipped program into a small
# tree laid out as the real one, and sees the configure or the build refuse it with a message
# naming what was planted; the tree without a plant builds.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
file(COPY ${PROBE}/ DESTINATION ${SCRATCH}/tree)
set(args -G ${GENERATOR} -S ${SCRATCH}/tree -B ${SCRATCH}/build -DLAYERS_CMAKE=${LAYERS_CMAKE})
if(TOOLCHAIN)
  # Unstripped, as the shipped programs are linked before their copy is stripped.
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DUPDATER_KEEP_SYMBOLS=ON)
endif()

# plant|step that must fail (configure, build or none)|what the message must say
set(cases
  "none|none|"
  "genex|configure|device_link ships, but links virtual_hid of simulator/"
  "target_file|configure|device_link ships, but links virtual_hid of simulator/"
  "plain_gtest|configure|device_link of device_link/ links gtest, a test framework"
  "include_dir|configure|device_link of device_link/ has [^ ]*/simulator on its include path"
  "link_expression|configure|device_link of device_link/ has \\$<TARGET_FILE:virtual_hid> in its INTERFACE_LINK_OPTIONS"
  "target_objects|configure|Zuzev of single_pass_updater/ has \\$<TARGET_OBJECTS:virtual_hid> in its SOURCES"
  "object_file|build|Zuzev ships, but its link line brings in test code or a tool: simulator/CMakeFiles/virtual_hid.dir/virtual_hid.cpp"
  "link_option|build|Zuzev ships, but its link line brings in test code or a tool: simulator/"
  "dash_l|build|Zuzev ships, but its link line brings in test code or a tool: -lvirtual_hid"
  "header_symbols|build|Zuzev ships, but holds [0-9]+ symbols of the simulator.* sim::Forwarding"
  "climbing_include|build|device_link/device_link.cpp:1: #include \"../simulator/forwarding.h\"")
set(failures "")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 plant)
  list(GET entry 1 step)
  list(GET entry 2 expected)
  # The one plant in a source rather than in the build's files.
  set(source ${SCRATCH}/tree/device_link/device_link.cpp)
  file(READ ${PROBE}/device_link/device_link.cpp text)
  if(plant STREQUAL "climbing_include")
    set(text "#include \"../simulator/forwarding.h\"\n${text}")
  endif()
  file(WRITE ${source} "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} -DINJECT=${plant}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(failed configure)
  if(status EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH}/build
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(failed build)
    if(status EQUAL 0)
      set(failed none)
    endif()
  endif()
  # CMake wraps a message at words: match it as one line of single spaces.
  string(REGEX REPLACE "[ \t\n]+" " " flat "${out}")
  if(NOT failed STREQUAL step)
    string(APPEND failures "${plant}: expected the ${step} to fail, the ${failed} did:\n${out}\n")
  elseif(expected AND NOT flat MATCHES "${expected}")
    string(APPEND failures "${plant}: the ${step} failed without saying \"${expected}\":\n${out}\n")
  elseif(step STREQUAL "none")
    message(STATUS "${plant}: builds")
  else()
    message(STATUS "${plant}: refused at the ${step}")
  endif()
  # What a failed link left behind must not make the next build pass.
  file(REMOVE_RECURSE ${SCRATCH}/build/bin)
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
