# Layers the build enforces.
#
# No target exports the repository root. A library publishes its own headers, under the
# folder they are included by ("device_link/device_link.h"), as a tree of links in the build
# folder that is its include path; a target so sees the headers of what it links and nothing
# else, and an include of anything it does not link fails to compile.
#
# What ships lies in the product folders below. At the end of the configure every target
# defined there is walked through everything it links; reaching a target of any other folder
# (the simulator, the tests, the tools, a test framework) stops the configure.

set(UPDATER_PRODUCT_FOLDERS base device_link toolkit update_protocol updater_common
  single_pass_updater retrying_updater cli)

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

# The targets of ours (not imported) that `target` links, directly, with generator
# expressions of the LINK_ONLY kind taken apart.
function(updater_linked_targets target out)
  set(found "")
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${target} ${property})
    if(NOT items)
      continue()
    endif()
    foreach(item IN LISTS items)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" item "${item}")
      if(TARGET ${item})
        get_target_property(imported ${item} IMPORTED)
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
          set(item ${aliased})
        endif()
        if(NOT imported OR aliased)
          list(APPEND found ${item})
        endif()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(updater_check_product_target target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(dir ${current} SOURCE_DIR)
    updater_is_product_folder("${dir}" product)
    # The build's own interface targets (warnings, settings) live in the root.
    if(NOT product AND NOT dir STREQUAL PROJECT_SOURCE_DIR)
      file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${dir})
      message(FATAL_ERROR
        "${target} ships, but links ${current} of ${where}/, which is test code or a tool")
    endif()
    updater_linked_targets(${current} next)
    list(APPEND pending ${next})
  endwhile()
endfunction()

# Run once, after every folder has been added.
function(updater_check_layers)
  foreach(folder IN LISTS UPDATER_PRODUCT_FOLDERS)
    set(dirs ${PROJECT_SOURCE_DIR}/${folder})
    while(dirs)
      list(POP_FRONT dirs dir)
      get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(target IN LISTS targets)
        updater_check_product_target(${target})
      endforeach()
      get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
      list(APPEND dirs ${subdirs})
    endwhile()
  endforeach()
endfunction()
