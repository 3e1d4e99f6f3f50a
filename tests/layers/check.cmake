# Builds the layer probes: the downward include must compile, the upward one and
# the one into the layer beside must fail because their header is not found.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layer_probe_down
                RESULT_VARIABLE down OUTPUT_VARIABLE downOut ERROR_VARIABLE downOut)
if(NOT down EQUAL 0)
  message(FATAL_ERROR "a terminal file that includes only lower layers did not build:\n${downOut}")
endif()

# refused(<target> <header> <what is wrong when it builds> <the include's name>):
# the probe must fail to build, and for its header.
function(refused target header built what)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "a terminal file that includes ${header} built: ${built}")
  endif()
  if(NOT out MATCHES "${header}")
    message(FATAL_ERROR "the ${what} failed for another reason:\n${out}")
  endif()
endfunction()
refused(layer_probe_up browser/Rows.h "the layers are not enforced" "upward include")
refused(layer_probe_across hostdata/HostFile.h "the layers beside each other are not kept apart"
        "include across the layers")
message(STATUS "browser/Rows.h and hostdata/HostFile.h are out of the terminal layer's reach, as they should be")
