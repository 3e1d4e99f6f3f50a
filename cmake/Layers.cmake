# Layers as libraries whose headers only the layers above them can see.
#
# Every include in the tree names its header from the top ("terminal/Output.h"),
# so the tree's root is never an include directory. Instead each layer gets a
# directory of its own under the build tree that holds links to that layer's
# headers only, laid out as the includes name them. A target's include path is
# the directories of its own layer and of the layers it uses, so an include of a
# higher layer's header is "No such file or directory" at compile time.

set(TOVRIX_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

# tovrix_layer(<name> DIR <dir> [USES <layer>...] [EXCLUDE <file>...])
# Builds the static library tovrix_<name> from <dir>/*.cpp (not from deeper
# directories), links the layers it uses and exposes <dir>/*.h as "<dir>/X.h".
function(tovrix_layer name)
  cmake_parse_arguments(L "" "DIR" "USES;EXCLUDE" ${ARGN})
  set(src ${CMAKE_SOURCE_DIR}/${L_DIR})
  set(farm ${TOVRIX_LAYER_ROOT}/${name})
  file(GLOB headers CONFIGURE_DEPENDS ${src}/*.h)
  file(GLOB sources CONFIGURE_DEPENDS ${src}/*.cpp)
  foreach(ex ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${src}/${ex})
  endforeach()
  # Links that no longer have a header behind them would still compile.
  file(GLOB stale ${farm}/${L_DIR}/*.h)
  foreach(link ${stale})
    if(IS_SYMLINK ${link})
      file(REMOVE ${link})
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${farm}/${L_DIR})
  foreach(h ${headers})
    get_filename_component(base ${h} NAME)
    file(CREATE_LINK ${h} ${farm}/${L_DIR}/${base} SYMBOLIC)
  endforeach()
  add_library(tovrix_${name} STATIC ${sources})
  target_include_directories(tovrix_${name} PUBLIC ${farm})
  foreach(used ${L_USES})
    target_link_libraries(tovrix_${name} PUBLIC tovrix_${used})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TOVRIX_LAYERS ${name})
endfunction()

# tovrix_layer_uses(<target> <layer>...): a program or test that sits above them.
function(tovrix_layer_uses target)
  foreach(used ${ARGN})
    target_link_libraries(${target} PRIVATE tovrix_${used})
  endforeach()
endfunction()
