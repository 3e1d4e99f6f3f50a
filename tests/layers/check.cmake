# Builds the layer probes: the downward include must compile, the upward one and
# the one into the layer beside must fail because their header is not found.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layer_probe_down
                RESULT_VARIABLE down OUTPUT_VARIABLE downOut ERROR_VARIABLE downOut)
if(NOT down EQUAL 0)
  message(FATAL_ERROR "a terminal file that includes only lower layers did not build:\n${downOut}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layer_probe_up
                RESULT_VARIABLE up OUTPUT_VARIABLE upOut ERROR_VARIABLE upOut)
if(up EQUAL 0)
  message(FATAL_ERROR "a terminal file that includes browser/Rows.h built: the layers are not enforced")
endif()
if(NOT upOut MATCHES "browser/Rows.h")
  message(FATAL_ERROR "the upward include failed for another reason:\n${upOut}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layer_probe_across
                RESULT_VARIABLE across OUTPUT_VARIABLE acrossOut ERROR_VARIABLE acrossOut)
if(across EQUAL 0)
  message(FATAL_ERROR "a terminal file that includes hostdata/HostFile.h built: the layers beside each other are not kept apart")
endif()
if(NOT acrossOut MATCHES "hostdata/HostFile.h")
  message(FATAL_ERROR "the include across the layers failed for another reason:\n${acrossOut}")
endif()
message(STATUS "browser/Rows.h and hostdata/HostFile.h are out of the terminal layer's reach, as they should be")
