# Layers the build enforces.
#
# No target exports the repository root. A library publishes its own headers, under the
# folder they are included by ("device_link/device_link.h"), as a tree of links in the build
# folder that is its include path; a target so sees the headers of what it links and nothing
# else, and an include of anything it does not link fails to compile.
#
# What ships lies in the product folders below. At the end of the configure every target
# defined there is walked through everything it links; reaching a target of any other folder
# (the simulator, the tests, the tools), a test framework or a library by a name that is no
# target stops the configure. Two checks run with every build, where no configure can be
# talked out of them: no product source includes a path with "..", and every shipped
# executable's real link line and symbols hold nothing of the simulator, the tests, the
# tools or a test framework (layers/check_includes.cmake, layers/check_link.cmake).

set(UPDATER_PRODUCT_FOLDERS base device_link toolkit update_protocol updater_common
  single_pass_updater retrying_updater cli)
set(UPDATER_LAYERS_DIR ${CMAKE_CURRENT_LIST_DIR}/layers)

# updater_headers(target header...): headers are given relative to the current folder.
function(updater_headers target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  # A header removed from the list must not stay reachable from an older configure.
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${target}: no header ${folder}/${header}")
    endif()
    set(link ${root}/${folder}/${header})
    get_filename_component(link_dir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
    # For the probes that check each library's include path (tests/layers).
    set_property(TARGET ${target} APPEND PROPERTY UPDATER_HEADERS ${folder}/${header})
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

function(updater_is_product_folder dir out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(folder IN LISTS UPDATER_PRODUCT_FOLDERS)
    set(base ${PROJECT_SOURCE_DIR}/${folder})
    if(dir STREQUAL base OR dir MATCHES "^${base}/")
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# What a shipped program may link by a plain name, not a target: the Windows system
# libraries the window toolkit needs.
set(UPDATER_SYSTEM_LIBRARIES user32 gdi32)
# Test and benchmark frameworks, by the names of their targets and archives.
set(UPDATER_FRAMEWORK_NAMES "^(GTest::|GMock::|benchmark::|gtest|gmock|benchmark)")

# The items of the given properties of `target`, as one list `out`.
function(updater_property_items target out)
  set(all "")
  foreach(property IN LISTS ARGN)
    get_target_property(items ${target} ${property})
    if(items)
      list(APPEND all ${items})
    endif()
  endforeach()
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

# The targets a generator expression names, as `out`: every word of it that is a target, a
# qualified name (GTest::gtest) taken whole as well as split.
function(updater_expression_targets expression out)
  string(REGEX REPLACE "[$<>:,]+" ";" words "${expression}")
  string(REGEX MATCHALL "[A-Za-z0-9_.+-]+::[A-Za-z0-9_.+-]+" qualified "${expression}")
  set(named "")
  foreach(word IN LISTS words qualified)
    if(TARGET ${word})
      list(APPEND named ${word})
    endif()
  endforeach()
  set(${out} "${named}" PARENT_SCOPE)
endfunction()

# Whether `target` is defined outside the product folders and the root (the build's own
# interface targets: warnings, settings), as `out`.
function(updater_is_foreign target out)
  get_target_property(dir ${target} SOURCE_DIR)
  updater_is_product_folder("${dir}" product)
  if(NOT product AND NOT dir STREQUAL PROJECT_SOURCE_DIR)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The targets `target` links directly, imported ones included, as `out`. Generator
# expressions are taken apart: every word in one that names a target counts as linked, which
# errs on the safe side. A name that is no target stops the configure, unless it is one of
# UPDATER_SYSTEM_LIBRARIES.
function(updater_linked_targets target out)
  updater_target_folder(${target} folder)
  updater_property_items(${target} items LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
  set(found "")
  foreach(item IN LISTS items)
    # A call from another folder brackets its items with ::@(directory) and ::@.
    if(item MATCHES "^::@")
      continue()
    endif()
    if(item MATCHES "\\$<")
      updater_expression_targets("${item}" named)
      string(REGEX REPLACE "[$<>:,]+" ";" words "${item}")
      foreach(word IN LISTS words)
        if(word MATCHES "${UPDATER_FRAMEWORK_NAMES}")
          message(FATAL_ERROR
            "${target} of ${folder} links ${item}, which names ${word}, a test framework")
        endif()
      endforeach()
      list(APPEND found ${named})
    elseif(TARGET ${item})
      list(APPEND found ${item})
    elseif(item MATCHES "${UPDATER_FRAMEWORK_NAMES}")
      message(FATAL_ERROR "${target} of ${folder} links ${item}, a test framework")
    elseif(item MATCHES "::")
      # An imported target of the folder that found its package (libudev): CMake allows a
      # name with "::" only as a target, so it is no archive of ours.
      continue()
    elseif(NOT item IN_LIST UPDATER_SYSTEM_LIBRARIES)
      message(FATAL_ERROR "${target} of ${folder} links ${item}, which is no target of this "
        "build nor a system library a program may link (UPDATER_SYSTEM_LIBRARIES)")
    endif()
  endforeach()
  set(resolved "")
  foreach(item IN LISTS found)
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    list(APPEND resolved ${item})
  endforeach()
  list(REMOVE_DUPLICATES resolved)
  set(${out} "${resolved}" PARENT_SCOPE)
endfunction()

# Where `target` is defined, as the folder of the tree ("toolkit/qt/"), for the messages.
function(updater_target_folder target out)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${dir})
  set(${out} "${where}/" PARENT_SCOPE)
endfunction()

function(updater_check_product_target target)
  set(pending ${target})
  set(seen "")
  set(chain_${target} ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    set(chain "${chain_${current}}")
    list(JOIN chain " -> " shown)
    list(LENGTH chain length)
    if(length GREATER 1)
      math(EXPR last "${length} - 2")
      list(GET chain ${last} linker)
    else()
      set(linker ${current})
    endif()
    updater_target_folder(${linker} linker_folder)
    if(current MATCHES "${UPDATER_FRAMEWORK_NAMES}")
      message(FATAL_ERROR "${target} ships, but links ${current}, a test framework: ${shown}; "
        "${linker} of ${linker_folder} links it")
    endif()
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      # The system's own (Qt, libudev): what they link is theirs.
      continue()
    endif()
    updater_is_foreign(${current} foreign)
    if(foreign)
      updater_target_folder(${current} where)
      message(FATAL_ERROR "${target} ships, but links ${current} of ${where}, which is test "
        "code or a tool: ${shown}; ${linker} of ${linker_folder} links it")
    endif()
    updater_linked_targets(${current} next)
    foreach(item IN LISTS next)
      if(NOT DEFINED chain_${item})
        set(chain_${item} ${chain} ${item})
      endif()
    endforeach()
    list(APPEND pending ${next})
  endwhile()
endfunction()

# A generator expression in a product target's sources, include path or options that names
# a target of another folder ($<TARGET_OBJECTS:virtual_hid>) brings that target in too.
function(updater_check_expressions target)
  updater_target_folder(${target} folder)
  foreach(property SOURCES INTERFACE_SOURCES INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES
      COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS LINK_OPTIONS INTERFACE_LINK_OPTIONS)
    updater_property_items(${target} items ${property})
    foreach(item IN LISTS items)
      if(NOT item MATCHES "\\$<")
        continue()
      endif()
      updater_expression_targets("${item}" named)
      foreach(word IN LISTS named)
        updater_is_foreign(${word} foreign)
        if(foreign)
          message(FATAL_ERROR "${target} of ${folder} has ${item} in its ${property}, "
            "which names ${word}, test code or a tool")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# A product target's include path holds the header trees of what it links (include/<target>)
# and what the build generates, never a folder of the source tree: that would reach every
# header in it, the simulator's too, past the walk above.
function(updater_check_include_path target)
  updater_target_folder(${target} folder)
  updater_property_items(${target} dirs INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
  set(headers "${PROJECT_BINARY_DIR}/include/")
  string(LENGTH "${headers}" skip)
  foreach(dir IN LISTS dirs)
    string(FIND "${dir}" "${headers}" in_headers)
    if(in_headers EQUAL 0)
      string(SUBSTRING "${dir}" ${skip} -1 owner)
      string(REGEX REPLACE "/.*" "" owner "${owner}")
      if(TARGET ${owner})
        updater_is_foreign(${owner} foreign)
        if(foreign)
          message(FATAL_ERROR "${target} of ${folder} has the headers of ${owner} on its "
            "include path, which is test code or a tool")
        endif()
      endif()
    endif()
    string(FIND "${dir}" "${PROJECT_SOURCE_DIR}" in_tree)
    string(FIND "${dir}" "${PROJECT_BINARY_DIR}" in_build)
    if(in_tree EQUAL 0 AND NOT in_build EQUAL 0)
      message(FATAL_ERROR "${target} of ${folder} has ${dir} on its include path: a folder "
        "of the source tree reaches every header in it; publish headers with "
        "updater_headers() and link their target")
    endif()
  endforeach()
endfunction()

# The targets defined in the product folders, as `out`.
function(updater_product_targets out)
  set(all "")
  get_property(added DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS UPDATER_PRODUCT_FOLDERS)
    if(NOT ${PROJECT_SOURCE_DIR}/${folder} IN_LIST added)
      continue()
    endif()
    set(dirs ${PROJECT_SOURCE_DIR}/${folder})
    while(dirs)
      list(POP_FRONT dirs dir)
      get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
      list(APPEND all ${targets})
      get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
      list(APPEND dirs ${subdirs})
    endwhile()
  endforeach()
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

# No product source reaches out of its folder with "..": a quoted include is looked up next to
# the file first, where no include path decides. Checked on every build, before anything of
# the product compiles, so no configure is needed to see it.
function(updater_check_includes targets)
  set(sources "")
  foreach(folder IN LISTS UPDATER_PRODUCT_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
      ${PROJECT_SOURCE_DIR}/${folder}/*.in ${PROJECT_SOURCE_DIR}/${folder}/*.rc)
    list(APPEND sources ${found})
  endforeach()
  set(list_file ${PROJECT_BINARY_DIR}/layers/product_sources.txt)
  list(JOIN sources "\n" text)
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${text}\n")
  set(stamp ${PROJECT_BINARY_DIR}/layers/includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DSOURCES=${list_file}
      -P ${UPDATER_LAYERS_DIR}/check_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${list_file} ${UPDATER_LAYERS_DIR}/check_includes.cmake
    COMMENT "Checking that no product source includes a path with '..'"
    VERBATIM)
  add_custom_target(layers_includes DEPENDS ${stamp})
  foreach(target IN LISTS targets)
    add_dependencies(${target} layers_includes)
  endforeach()
endfunction()

# Every shipped executable is linked through check_link.cmake, which reads the real link line
# (response files too) and refuses an archive or object of the simulator, the tests, the tools
# or a test framework, then links and looks for their symbols in what came out. It sees what
# a generator expression, a link option or a path smuggled past the walk above.
function(updater_check_final_links targets)
  set(nm "")
  if(CMAKE_NM)
    set(nm ${CMAKE_NM})
  endif()
  list(JOIN UPDATER_PRODUCT_FOLDERS "," folders)
  # The libraries of every other folder, for a link that names one by -l.
  set(foreign "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    updater_is_product_folder("${dir}" product)
    if(NOT product AND NOT dir STREQUAL PROJECT_SOURCE_DIR)
      get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
      list(APPEND foreign ${found})
    endif()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
  set(foreign_file ${PROJECT_BINARY_DIR}/layers/foreign_targets.txt)
  list(JOIN foreign "\n" text)
  file(CONFIGURE OUTPUT ${foreign_file} CONTENT "${text}\n")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(launcher ${target} CXX_LINKER_LAUNCHER)
    if(NOT launcher)
      set(launcher "")
    endif()
    set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER
      ${CMAKE_COMMAND} -DTARGET=${target} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DBINARY_DIR=${PROJECT_BINARY_DIR} -DPRODUCT_FOLDERS=${folders}
      -DFOREIGN=${foreign_file} -DNM=${nm}
      -P ${UPDATER_LAYERS_DIR}/check_link.cmake -- ${launcher})
  endforeach()
endfunction()

# Run once, after every folder has been added.
function(updater_check_layers)
  updater_product_targets(targets)
  foreach(target IN LISTS targets)
    updater_check_product_target(${target})
    updater_check_include_path(${target})
    updater_check_expressions(${target})
  endforeach()
  updater_check_includes("${targets}")
  updater_check_final_links("${targets}")
endfunction()
