# Builds each probe pair: the one that reaches what the library links must compile, the one
# that includes the simulator must fail for want of the header, and for nothing else.
foreach(target IN LISTS TARGETS)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR}
      --target layer_probe_${target}_reach
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${target}: a source with its include path does not compile:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR}
      --target layer_probe_${target}_simulator
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    message(FATAL_ERROR "${target} can include simulator/virtual_hid.h")
  endif()
  if(NOT out MATCHES "simulator/virtual_hid.h: No such file")
    message(FATAL_ERROR "${target}: the simulator probe failed for another reason:\n${out}")
  endif()
  message(STATUS "${target}: reaches what it links, not the simulator")
endforeach()
