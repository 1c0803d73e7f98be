# Layer checks made when the build is configured.
#
# Headers already follow the link lines (see pagrin_library), so a lower library
# that includes a higher one's header does not compile. What remains to check is
# the link graph itself: the core libraries must not reach Qt through any chain
# of dependencies, and no library may link one of a higher layer.

# Collects every target reachable from <target> through its link libraries.
function(_pagrin_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      set(t ${aliased})
    endif()
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${t} ${prop})
      if(libs)
        foreach(l ${libs})
          # Generator expressions such as $<LINK_ONLY:x> wrap a target name.
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
          if(TARGET ${l})
            list(APPEND todo ${l})
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Fails the configuration when <target> reaches any Qt library.
function(pagrin_require_qt_free)
  foreach(target ${ARGN})
    _pagrin_link_closure(${target} closure)
    foreach(t ${closure})
      if(t MATCHES "^Qt6::" OR t MATCHES "^Qt::")
        message(FATAL_ERROR "${target} must not depend on Qt, but reaches ${t}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Fails the configuration when <target> reaches one of the targets listed after
# ABOVE, i.e. links a library of a higher layer.
function(pagrin_require_below target)
  cmake_parse_arguments(ARG "" "" "ABOVE" ${ARGN})
  _pagrin_link_closure(${target} closure)
  foreach(t ${ARG_ABOVE})
    if(t IN_LIST closure)
      message(FATAL_ERROR "${target} must not depend on the higher layer ${t}")
    endif()
  endforeach()
endfunction()
