# The program's own files (its helper, its worker, the modules it opens)
# are looked for in the running program's folder only
# (platform/text/ieownfiles.h). The build puts them in lib/ and links each
# into the folder of every other program it builds (the programs, the
# tools, the test programs), so that a program of the build finds them as
# an installed one does, and nothing holds the build's path.

# The executable targets defined in dir and below.
function(folio_collect_programs dir var)
  set(_found)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${_targets})
    get_target_property(_type ${t} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      list(APPEND _found ${t})
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${_subdirs})
    folio_collect_programs(${sub} _below)
    list(APPEND _found ${_below})
  endforeach()
  set(${var} ${_found} PARENT_SCOPE)
endfunction()

function(folio_link_own_files)
  set(_own)
  foreach(t folioscale3-letgo foliopdfworker foliotext foliopdfdraw foliopdfstamp foliopdfdoc)
    if(TARGET ${t})
      list(APPEND _own ${t})
    endif()
  endforeach()
  folio_collect_programs(${PROJECT_SOURCE_DIR} _programs)
  set(_folders)
  foreach(program ${_programs})
    get_target_property(_out ${program} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT _out)
      get_target_property(_out ${program} BINARY_DIR)
    endif()
    # What is built into lib/ has the others beside it already.
    if(_out STREQUAL "${CMAKE_BINARY_DIR}/lib")
      continue()
    endif()
    # One target a folder makes the links, before any program there is linked.
    string(MD5 _key "${_out}")
    string(SUBSTRING ${_key} 0 12 _key)
    set(_links folio_own_files_${_key})
    if(NOT TARGET ${_links})
      set(_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${_out})
      foreach(own ${_own})
        list(APPEND _commands COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${own}>
             ${_out}/$<TARGET_FILE_NAME:${own}>)
      endforeach()
      add_custom_target(${_links} ${_commands} VERBATIM)
      add_dependencies(${_links} ${_own})
    endif()
    add_dependencies(${program} ${_links})
  endforeach()
endfunction()
