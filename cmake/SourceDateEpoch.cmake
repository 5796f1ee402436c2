# updater_source_date_epoch(SOURCE_DIR OUT): the time of the commit the tree was taken from,
# in seconds since 1970, or empty when it cannot be told. Reproducible builds record it
# wherever a build would record "now" (the times inside the zip and the .deb).
#
# SOURCE_DATE_EPOCH in the environment wins. A git checkout asks git; a tree exported with
# `git archive` carries the time in cmake/source-date-epoch, which git fills in on export.
# Used at configure time and from cpack's scripts alike.
function(updater_source_date_epoch source_dir out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  set(epoch "")
  find_program(UPDATER_GIT git)
  if(UPDATER_GIT)
    execute_process(COMMAND ${UPDATER_GIT} -C ${source_dir} rev-parse --show-toplevel
      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
    # Only the tree's own repository: an export unpacked inside another checkout is no
    # checkout of ours.
    if(NOT failed)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${source_dir}" tree)
    endif()
    if(NOT failed AND top STREQUAL tree)
      execute_process(COMMAND ${UPDATER_GIT} -C ${source_dir} log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$" AND EXISTS ${source_dir}/cmake/source-date-epoch)
    file(STRINGS ${source_dir}/cmake/source-date-epoch epoch LIMIT_COUNT 1)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch "")
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()
