# The programs' icon: the project's own (packaging/icons, drawn by make_icon.py), or the one a
# device maker gives as UPDATER_ICON, turned into the same set of files by icon_set.py when
# cmake/Settings.cmake reads it. Comes after that file and adds the icon's sizes to its
# settings file for the scripts.
#   UPDATER_ICON_ICO     the Windows programs' icon
#   UPDATER_ICON_SIZES   the sizes of the PNG pictures, UPDATER_ICON_DIR/updater-SIZE.png,
#                        that the Linux window and the packages use
set(UPDATER_ICON_DIR ${PROJECT_SOURCE_DIR}/packaging/icons)
set(UPDATER_ICON_ICO ${UPDATER_ICON_DIR}/updater.ico)
set(UPDATER_ICON_SIZES 16 32 48 64 128 256)
if(NOT UPDATER_ICON_SET_DIR STREQUAL "")
  set(UPDATER_ICON_DIR ${UPDATER_ICON_SET_DIR})
  set(UPDATER_ICON_ICO ${UPDATER_ICON_DIR}/updater.ico)
  set(UPDATER_ICON_SIZES ${UPDATER_ICON_SET_SIZES})
endif()
list(JOIN UPDATER_ICON_SIZES " " sizes)
string(APPEND UPDATER_SETTINGS_SHELL "UPDATER_ICON_SIZES='${sizes}'\n")
updater_write_if_changed(${CMAKE_BINARY_DIR}/generated/build_settings.sh "${UPDATER_SETTINGS_SHELL}")
