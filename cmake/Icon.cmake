# The programs' icon: the project's own (packaging/icons, drawn by make_icon.py), or the one a
# device maker gives as UPDATER_ICON, turned into the same set of files by icon_set.py. Comes
# after cmake/Settings.cmake and adds the icon's sizes to its settings file for the scripts.
#   UPDATER_ICON_ICO     the Windows programs' icon
#   UPDATER_ICON_SIZES   the sizes of the PNG pictures, UPDATER_ICON_DIR/updater-SIZE.png,
#                        that the Linux window and the packages use
set(UPDATER_ICON_DIR ${PROJECT_SOURCE_DIR}/packaging/icons)
set(UPDATER_ICON_ICO ${UPDATER_ICON_DIR}/updater.ico)
set(UPDATER_ICON_SIZES 16 32 48 64 128 256)
if(NOT UPDATER_ICON_FILE STREQUAL "")
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    message(FATAL_ERROR "UPDATER_ICON: making the icon files needs python3")
  endif()
  set(UPDATER_ICON_DIR ${CMAKE_BINARY_DIR}/generated/icon)
  set(UPDATER_ICON_ICO ${UPDATER_ICON_DIR}/updater.ico)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/icons/icon_set.py
      ${UPDATER_ICON_FILE} ${UPDATER_ICON_DIR}
    OUTPUT_VARIABLE sizes ERROR_VARIABLE problem RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "UPDATER_ICON: ${problem}")
  endif()
  separate_arguments(UPDATER_ICON_SIZES UNIX_COMMAND "${sizes}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/packaging/icons/icon_set.py)
  list(JOIN UPDATER_ICON_SIZES " " sizes)
  message(STATUS "Icon: ${UPDATER_ICON_FILE} (${sizes} pixels)")
endif()
list(JOIN UPDATER_ICON_SIZES " " sizes)
string(APPEND UPDATER_SETTINGS_SHELL "UPDATER_ICON_SIZES='${sizes}'\n")
updater_write_if_changed(${CMAKE_BINARY_DIR}/generated/build_settings.sh "${UPDATER_SETTINGS_SHELL}")
