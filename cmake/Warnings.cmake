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
