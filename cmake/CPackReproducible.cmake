# Run by cpack once a package's files are staged, before it writes the package (the zip, the
# .deb): no time in the package is later than the commit's, the zip's DOS times (local times)
# are read in one zone for every builder, and the staged files' permissions do not depend on
# the builder's umask.
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
updater_source_date_epoch(${CPACK_UPDATER_SOURCE_DIR} epoch)
if(epoch STREQUAL "")
  message(WARNING "No commit time found: the package records the times of this build")
else()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
set(ENV{TZ} UTC0)

# Folders and executables 0755, everything else 0644; links are left alone.
execute_process(COMMAND chmod -R u+rwX,go=rX ${CPACK_TEMPORARY_DIRECTORY} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not set the permissions of the staged files")
endif()
