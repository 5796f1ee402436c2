# Configures the settings project once per case; a bad value must stop the configure with a
# message that names the variable, and good values must pass.
set(cases
  "OK|"
  "OK|-DDEVICE_VENDOR_ID=1234"
  "OK|-DZUZEV_ENTRY_GUARD=0x01, 0x02, 0x03"
  "DEVICE_VENDOR_ID|-DDEVICE_VENDOR_ID=0x0000"
  "DEVICE_VENDOR_ID|-DDEVICE_VENDOR_ID=0xG123"
  "DEVICE_VENDOR_ID|-DDEVICE_VENDOR_ID=0x10000"
  "DEVICE_PID_A2|-DDEVICE_PID_A2=hello"
  "DEVICE_PID_B3|-DDEVICE_PID_B3=0x0A01"
  "DEVICE_PID_B2|-DDEVICE_PID_B2="
  "ZUZEV_ENTRY_GUARD|-DZUZEV_ENTRY_GUARD=0x5A,0xA5"
  "ZUZEV_ENTRY_GUARD|-DZUZEV_ENTRY_GUARD=0x5A,0xA5,0x01,0x02"
  "ORVEXUPDATE_ENTRY_GUARD|-DORVEXUPDATE_ENTRY_GUARD=0x5A,0x100,0x01"
  "ORVEXUPDATE_ENTRY_GUARD|-DORVEXUPDATE_ENTRY_GUARD=0x5A,0xA5,0x01"
)
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 expect)
  list(LENGTH parts n)
  set(arg "")
  if(n GREATER 1)
    list(GET parts 1 arg)
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}/case")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/case" ${arg}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "OK")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "'${arg}' should configure: ${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(result EQUAL 0 OR NOT err MATCHES "${expect}")
    message(SEND_ERROR "'${arg}' should stop naming ${expect}; got: ${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} settings case(s) failed")
endif()
