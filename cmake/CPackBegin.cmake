# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE): the package an earlier
# run wrote under the same name goes first, so that a run that fails, in signing or anywhere
# else, leaves no package behind that could be shipped by mistake for this one.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(stale "${CPACK_OUTPUT_FILE_PREFIX}/${CPACK_PACKAGE_FILE_NAME}.zip"
    "${CPACK_OUTPUT_FILE_PREFIX}/${CPACK_PACKAGE_FILE_NAME}-symbols.zip")
elseif(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB stale "${CPACK_OUTPUT_FILE_PREFIX}/*.deb" "${CPACK_OUTPUT_FILE_PREFIX}/*.ddeb")
else()
  set(stale "")
endif()
foreach(file IN LISTS stale)
  if(EXISTS "${file}")
    file(REMOVE "${file}")
    message(STATUS "removed the earlier ${file}")
  endif()
endforeach()
