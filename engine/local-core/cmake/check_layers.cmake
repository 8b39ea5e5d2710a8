# Checks that every engine source includes only headers of its own area and
# of the areas below it.
#   cmake -DSOURCE_ROOT=<src> -DRULES=<generated rules> -P check_layers.cmake
# RULES lists the areas in FOLIOXEN_ENGINE_AREAS and sets
# FOLIOXEN_MAY_INCLUDE_<area> for each. Prints each offending
# line and fails when there is one.
cmake_minimum_required(VERSION 3.25)
include(${RULES})
set(violations 0)
foreach(area ${FOLIOXEN_ENGINE_AREAS})
  file(GLOB_RECURSE sources ${SOURCE_ROOT}/${area}/*.h ${SOURCE_ROOT}/${area}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" included_area "${line}")
      if(NOT included_area IN_LIST FOLIOXEN_ENGINE_AREAS)
        continue()
      endif()
      if(NOT included_area IN_LIST FOLIOXEN_MAY_INCLUDE_${area})
        file(RELATIVE_PATH shown ${SOURCE_ROOT} ${source})
        message("${shown}: ${line} (${area} may include only: ${FOLIOXEN_MAY_INCLUDE_${area}})")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) point up or across the engine's layers")
endif()
