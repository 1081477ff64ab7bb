# kv_layer_view(VAR folder...): a directory in the build tree that holds links to the named
# top-level folders only; VAR is set to its path for use as an include directory.
function(kv_layer_view var)
  set(view ${CMAKE_BINARY_DIR}/layers/${var})
  file(MAKE_DIRECTORY ${view})
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS ${view}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${var} ${view} PARENT_SCOPE)
endfunction()
