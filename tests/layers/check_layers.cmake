# Builds the probes: those that reach a header of the library or of what it links must
# compile, all at once; each that includes the simulator must fail for want of the header, and
# for nothing else.
cmake_minimum_required(VERSION 3.25)
set(reach_targets ${REACHED})
list(TRANSFORM reach_targets PREPEND layer_probe_)
list(TRANSFORM reach_targets APPEND _reach)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${reach_targets}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "A source with a product library's include path does not compile:\n${out}")
endif()
foreach(target IN LISTS TARGETS)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR}
      --target layer_probe_${target}_simulator
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    message(FATAL_ERROR "${target} can include simulator/virtual_hid.h")
  endif()
  if(NOT out MATCHES "simulator/virtual_hid.h: No such file")
    message(FATAL_ERROR "${target}: the simulator probe failed for another reason:\n${out}")
  endif()
  message(STATUS "${target}: does not reach the simulator")
endforeach()
list(LENGTH TARGETS count)
message(STATUS "${count} product libraries probed; these reach what they link: ${REACHED}")
