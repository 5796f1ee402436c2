# The same bytes from the same commit, wherever the tree and the build lie: no absolute path
# of either reaches an object file (__FILE__ in assertions, debug information), and Windows
# executables carry no link time. Everything that records a time takes the commit's.

# The later map wins where both match: a build folder inside the tree becomes "build".
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
  -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
if(MINGW)
  add_link_options(LINKER:--no-insert-timestamp)
endif()

# Every package takes its times from the commit and fixed permissions as cpack writes it. A
# package's own scripts, which may still change its files, go before this one.
set(CPACK_UPDATER_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CPackReproducible.cmake)
# Once written, what the archives took from the builder (owner, umask) is set to fixed values.
find_program(UPDATER_PYTHON python3)
set(CPACK_UPDATER_PYTHON ${UPDATER_PYTHON})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CPackAfter.cmake)
# And no package of an earlier run outlives a run that fails.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackBegin.cmake)
