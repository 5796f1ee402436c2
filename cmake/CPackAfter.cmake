# Run by cpack after it has written its packages (CPACK_POST_BUILD_SCRIPTS): the owner and the
# .deb's outer modes that cpack takes from the builder (its user, its umask) are set to fixed
# values, so that any builder gets the same bytes.
if(NOT CPACK_UPDATER_PYTHON)
  file(REMOVE ${CPACK_PACKAGE_FILES})
  message(FATAL_ERROR "python3 is needed to write the packages the same for every builder "
    "(apt-get install python3); no package was kept")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${CPACK_UPDATER_PYTHON} ${CPACK_UPDATER_SOURCE_DIR}/packaging/reproducible_archive.py
    ${package} RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE ${package})
    message(FATAL_ERROR "could not set the owner and modes in ${package}: it was removed")
  endif()
endforeach()
