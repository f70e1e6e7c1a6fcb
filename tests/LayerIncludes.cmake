# Builds each layer probe of TARGETS in BUILD_DIR and passes only when every one fails for want of
# its header of HEADERS, the one a layer above it holds: the build must fail and name that header.
# No compiler's wording is relied on: a missing header stops every compiler at once, while a probe
# whose header is in reach goes on to an error in words of its own (see the probes in
# CMakeLists.txt), which fails the test too.
foreach(target header IN ZIP_LISTS TARGETS HEADERS)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(FIND "${output}" "${header}" named)
    string(FIND "${output}" "layer probe got past" reached)
    if(result EQUAL 0 OR named EQUAL -1 OR NOT reached EQUAL -1)
        message(FATAL_ERROR "${target} includes ${header} from the layer above it:\n${output}")
    endif()
    message(STATUS "${target}: ${header} is out of reach")
endforeach()
