# Run by cpack once the zip's files are staged, before it zips them (and before
# cmake/CPackReproducible.cmake): checks that every shipped exe is there and, when a
# SIGN_COMMAND is set, signs each one in place. A failure stops cpack before it writes the zip
# (cmake/CPackBegin.cmake has removed the one of an earlier run) and says what failed.
file(GLOB_RECURSE exes ${CPACK_TEMPORARY_DIRECTORY}/*.exe)
# The symbols zip's unstripped programs are for reading crash addresses, never run: unsigned.
list(FILTER exes EXCLUDE REGEX "-symbols/")
foreach(program IN LISTS CPACK_UPDATER_PROGRAMS)
  if(NOT exes MATCHES "/${program}/${program}\\.exe(;|$)")
    message(FATAL_ERROR "${program}.exe is not among the staged files: no zip was written")
  endif()
endforeach()

if(NOT CPACK_UPDATER_SIGN_COMMAND STREQUAL "")
  separate_arguments(sign UNIX_COMMAND "${CPACK_UPDATER_SIGN_COMMAND}")
  foreach(exe IN LISTS exes)
    cmake_path(GET exe FILENAME name)
    file(SHA256 ${exe} unsigned)
    execute_process(COMMAND ${sign} ${exe} RESULT_VARIABLE failed OUTPUT_VARIABLE out
      ERROR_VARIABLE out)
    file(SHA256 ${exe} signed)
    string(STRIP "${out}" out)
    if(NOT out STREQUAL "")
      set(out "; it said:\n${out}")
    endif()
    if(failed)
      message(FATAL_ERROR "signing ${name} failed: SIGN_COMMAND (${CPACK_UPDATER_SIGN_COMMAND}) "
        "ended with ${failed}${out}\nNo zip was written.")
    elseif(signed STREQUAL unsigned)
      message(FATAL_ERROR "signing ${name} failed: SIGN_COMMAND left it as it was; it must sign "
        "the file in place${out}\nNo zip was written.")
    endif()
    message(STATUS "signed ${name}")
  endforeach()
endif()

# A signed copy was written under the umask: every exe executable again.
foreach(exe IN LISTS exes)
  file(CHMOD ${exe} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()
