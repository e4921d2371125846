# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Installs the library into a fresh prefix and checks it as a consumer meets
# it (consumer.cmake).
cmake_minimum_required(VERSION 3.21)
include(${SOURCE_DIR}/consumer.cmake)

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix
    RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
    message(FATAL_ERROR "install failed")
endif()
corvane_check_consumer(${WORK}/prefix ${WORK})
