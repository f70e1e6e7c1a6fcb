# Builds each layer probe of TARGETS in BUILD_DIR and passes only when every one fails for want of
# its header of HEADERS, the one a layer above it holds.
foreach(target header IN ZIP_LISTS TARGETS HEADERS)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(FIND "${output}" "${header}: No such file or directory" missing)
    if(result EQUAL 0 OR missing EQUAL -1)
        message(FATAL_ERROR "${target} includes ${header} from the layer above it:\n${output}")
    endif()
    message(STATUS "${target}: ${header} is out of reach")
endforeach()
