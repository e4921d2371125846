# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Installs BUILD_DIR into WORK/prefix, copies each example folder of
# EXAMPLES (comma-separated) out of the tree, so that a path back into it
# cannot work, and configures and builds the copy against the prefix alone.
# The sender then runs against the installed libraries: with a subscription
# whose push service does not listen, it must print its NetworkError outcome
# and exit 1.
cmake_minimum_required(VERSION 3.21)
include(${PACKAGE_TESTS_DIR}/install.cmake)

corvane_install_fresh(${WORK})
set(prefix ${WORK}/prefix)
string(REPLACE "," ";" examples "${EXAMPLES}")
foreach(example IN LISTS examples)
    file(COPY ${EXAMPLES_DIR}/${example} DESTINATION ${WORK}/copies)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/copies/${example} -B ${WORK}/build/${example}
            -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result)
        message(FATAL_ERROR "configuring examples/${example} against the install failed:\n${output}")
    endif()
    # Each package found must be the installed one.
    file(STRINGS ${WORK}/build/${example}/CMakeCache.txt packageDirs REGEX "^Corvane[A-Za-z]*_DIR:")
    if(NOT packageDirs)
        message(FATAL_ERROR "examples/${example} found no Corvane package")
    endif()
    foreach(line IN LISTS packageDirs)
        if(NOT line MATCHES "=${prefix}/")
            message(FATAL_ERROR "examples/${example} found a package outside the install: ${line}")
        endif()
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build/${example}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result)
        message(FATAL_ERROR "building examples/${example} against the install failed:\n${output}")
    endif()
endforeach()

if("sender" IN_LIST examples)
    # Installed programs have no run path into a prefix outside the system's.
    file(GLOB library ${prefix}/lib/libcorvanewebpush.so ${prefix}/lib/*/libcorvanewebpush.so)
    get_filename_component(libraryDir "${library}" DIRECTORY)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libraryDir}
            ${prefix}/bin/corvane-webpush generate-vapid-keys --json --pem
        RESULT_VARIABLE result OUTPUT_VARIABLE keys)
    if(result)
        message(FATAL_ERROR "corvane-webpush generate-vapid-keys failed")
    endif()
    string(JSON pem GET "${keys}" pem)
    string(JSON publicKey GET "${keys}" publicKey)
    file(WRITE ${WORK}/vapid.pem "${pem}")
    # Any P-256 point serves as the client's key; port 9 (discard) listens nowhere here.
    file(WRITE ${WORK}/subscription.json
        "{\"endpoint\":\"http://127.0.0.1:9/push/x\",\"keys\":{\"p256dh\":\"${publicKey}\",\"auth\":\"AAAAAAAAAAAAAAAAAAAAAA\"}}")
    execute_process(COMMAND ${WORK}/build/sender/corvane-sender-example ${WORK}/vapid.pem ${WORK}/subscription.json Hi
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT result EQUAL 1 OR NOT output MATCHES "^NetworkError 0 ")
        message(FATAL_ERROR "corvane-sender-example exited ${result} and printed:\n${output}${errors}")
    endif()
endif()
