# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Installs the library into a fresh prefix, builds the consumer against it
# with find_package(Corvane) and checks what it prints.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix
    RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
    message(FATAL_ERROR "install failed")
endif()
foreach(header connector.h contentencryption.h corvane_export.h)
    if(NOT EXISTS ${WORK}/prefix/include/Corvane/${header})
        message(FATAL_ERROR "installed headers lack Corvane/${header}")
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK}/build
        -DCMAKE_PREFIX_PATH=${WORK}/prefix -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result)
    message(FATAL_ERROR "configuring the consumer failed:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result)
    message(FATAL_ERROR "building the consumer failed:\n${output}")
endif()
execute_process(COMMAND ${WORK}/build/consumer
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(READ ${SOURCE_DIR}/expected.txt expected)
if(result OR NOT output STREQUAL expected)
    message(FATAL_ERROR "the consumer printed:\n${output}${errors}\nexpected:\n${expected}")
endif()
