# Run paths of the programs and libraries we build. An installation mirrors build/bin:
# programs and shared libraries in bin/, the engine in bin/CDP/, plug-ins in
# bin/<Product>/. Each binary names only that folder, relative to itself ($ORIGIN for
# bin/ itself, $ORIGIN/.. one level below), so no build path ever reaches a run path
# and the build tree already carries what an installation needs.
include_guard(GLOBAL)

set(CMAKE_SKIP_BUILD_RPATH OFF)
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH OFF)
set(CMAKE_INSTALL_RPATH "$ORIGIN")

function(quorvex_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quorvex_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every program and shared library the way from its own folder to bin/.
function(quorvex_set_run_paths library_folder)
  quorvex_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    if(NOT folder)
      get_target_property(folder ${target} BINARY_DIR)
    endif()
    file(RELATIVE_PATH way ${folder} ${library_folder})
    string(REGEX REPLACE "/$" "" way "${way}")
    if(way STREQUAL "")
      set(path "$ORIGIN")
    else()
      set(path "$ORIGIN/${way}")
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${path}" BUILD_WITH_INSTALL_RPATH ON
      INSTALL_RPATH_USE_LINK_PATH OFF)
  endforeach()
endfunction()
