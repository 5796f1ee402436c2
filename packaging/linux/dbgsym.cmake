# Run by cpack once the .deb is written (CPACK_POST_BUILD_SCRIPTS): the debug information of
# the programs in it, as a package of its own beside it, PACKAGE-dbgsym_VERSION_ARCH.ddeb.
# Each program's is /usr/lib/debug/.build-id/XX/YYYY.debug, named after the build ID that the
# stripped program in the .deb keeps, where gdb and addr2line look for it. The programs are
# the unstripped ones of the build, which the installation copied and stripped.
list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.deb$")
list(LENGTH CPACK_PACKAGE_FILES count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "dbgsym: expected one .deb, cpack wrote: ${CPACK_PACKAGE_FILES}")
endif()
set(deb ${CPACK_PACKAGE_FILES})
function(field name out)
  execute_process(COMMAND dpkg-deb -f ${deb} ${name} OUTPUT_VARIABLE value
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dbgsym: cannot read ${name} of ${deb}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
field(Package package)
field(Version version)
field(Architecture arch)
field(Maintainer maintainer)

set(root ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym)
file(REMOVE_RECURSE ${root})
set(ids "")
foreach(binary IN LISTS CPACK_UPDATER_DBGSYM_BINARIES)
  execute_process(COMMAND env LC_ALL=C readelf -n ${binary} OUTPUT_VARIABLE notes
    RESULT_VARIABLE failed)
  if(failed OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "dbgsym: ${binary} has no build ID")
  endif()
  list(APPEND ids ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
  set(debug ${root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  cmake_path(GET debug PARENT_PATH folder)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${CPACK_UPDATER_OBJCOPY} --only-keep-debug --compress-debug-sections
    ${binary} ${debug} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dbgsym: cannot take the debug information out of ${binary}")
  endif()
endforeach()
# The documentation is the package's own, as in every dbgsym package: a link to its folder.
file(MAKE_DIRECTORY ${root}/usr/share/doc)
file(CREATE_LINK ${package} ${root}/usr/share/doc/${package}-dbgsym SYMBOLIC)
list(SORT ids)
list(JOIN ids " " ids)
execute_process(COMMAND du -sk --apparent-size ${root}/usr OUTPUT_VARIABLE size)
string(REGEX MATCH "^[0-9]+" size "${size}")
file(MAKE_DIRECTORY ${root}/DEBIAN)
file(WRITE ${root}/DEBIAN/control "Package: ${package}-dbgsym
Version: ${version}
Architecture: ${arch}
Maintainer: ${maintainer}
Installed-Size: ${size}
Depends: ${package} (= ${version})
Section: debug
Priority: optional
Description: debug symbols for ${package}
Build-Ids: ${ids}
Auto-Built-Package: debug-symbols
")
# The same modes and times for every builder; dpkg-deb gives every file to root.
execute_process(COMMAND chmod -R u+rwX,go=rX ${root})
execute_process(COMMAND find ${root}/usr -type f -exec chmod 0644 {} +)
execute_process(COMMAND find ${root} -exec touch -h -d @${CPACK_UPDATER_RELEASE_EPOCH} {} +)
file(MAKE_DIRECTORY ${CPACK_OUTPUT_FILE_PREFIX})
set(ddeb ${CPACK_OUTPUT_FILE_PREFIX}/${package}-dbgsym_${version}_${arch}.ddeb)
file(REMOVE ${ddeb})
execute_process(COMMAND env SOURCE_DATE_EPOCH=${CPACK_UPDATER_RELEASE_EPOCH} dpkg-deb
  --root-owner-group -Zxz --build ${root} ${ddeb} RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  file(REMOVE ${ddeb})
  message(FATAL_ERROR "dbgsym: dpkg-deb could not write ${ddeb}")
endif()
message(STATUS "- debug symbols: ${ddeb}")
