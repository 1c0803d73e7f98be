# Warning flags for every target of the project (not for third-party code).
function(pagrin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wshadow=local)
  endif()
  if(PAGRIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# One static library per source folder, from the sources listed by the caller.
function(pagrin_library target)
  add_library(${target} STATIC ${ARGN})
  pagrin_warnings(${target})
endfunction()
