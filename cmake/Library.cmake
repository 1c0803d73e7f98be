# One static library per source folder, from the sources listed by the caller.
# Its public headers are in the folder's include/ and reach only the targets that
# link it; private headers stay beside the sources. So a library can include the
# headers of the libraries it links and no others: the link lines are the layers.
function(pagrin_library target)
  add_library(${target} STATIC ${ARGN})
  pagrin_warnings(${target})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
