# Run by cpack once the zip's files are staged, before it zips them (and before
# cmake/CPackReproducible.cmake): checks that both exes are there and, when a SIGN_COMMAND is
# set, signs each one in place.
file(GLOB_RECURSE exes ${CPACK_TEMPORARY_DIRECTORY}/*.exe)
foreach(program IN LISTS CPACK_UPDATER_PROGRAMS)
  if(NOT exes MATCHES "/${program}/${program}\\.exe(;|$)")
    message(FATAL_ERROR "${program}.exe is not among the staged files")
  endif()
endforeach()

if(NOT CPACK_UPDATER_SIGN_COMMAND STREQUAL "")
  separate_arguments(sign UNIX_COMMAND "${CPACK_UPDATER_SIGN_COMMAND}")
  foreach(exe IN LISTS exes)
    file(SHA256 ${exe} unsigned)
    execute_process(COMMAND ${sign} ${exe} RESULT_VARIABLE failed)
    file(SHA256 ${exe} signed)
    if(failed)
      message(FATAL_ERROR "SIGN_COMMAND failed on ${exe}: ${failed}")
    elseif(signed STREQUAL unsigned)
      message(FATAL_ERROR "SIGN_COMMAND left ${exe} as it was: it must sign the file in place")
    endif()
    message(STATUS "signed ${exe}")
  endforeach()
endif()

# A signed copy was written under the umask: every exe executable again.
foreach(exe IN LISTS exes)
  file(CHMOD ${exe} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()
