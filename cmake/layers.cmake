# blv_layer(NAME [LINKS layer...]): the folder's sources form the static
# library blv<NAME>. A layer links only the layers below it, so an include that
# runs back up a layer fails to link; tests/layers_check.sh keeps the includes
# themselves pointing down.
function(blv_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(blv${name} STATIC ${sources})
  # Includes name their folder ("core/numeric.h"), from the top of the sources.
  target_include_directories(blv${name} PUBLIC ${CMAKE_SOURCE_DIR})
  foreach(below IN LISTS arg_LINKS)
    target_link_libraries(blv${name} PUBLIC blv${below})
  endforeach()
endfunction()
