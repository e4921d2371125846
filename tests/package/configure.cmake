# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Run by hidden.sh with the optional tools hidden (TOOLS: node, npm and the
# checkers of a maintainer's machine): configures the project in fresh build
# directories as a new user or a distribution's build would.
# - A plain configure needs none of them, gets the build type RelWithDebInfo,
#   and registers the tests that need them as skipped, each with its
#   reason; ctest reports them skipped and passes.
# - With the JDK's libraries hidden too (only its include directory left, as
#   JAVA_HOME), the library with the JNI road configures when nothing hosts
#   a Java VM (no tests, no examples), and a configure with the tests asks
#   for libjvm; that build's non-Debian libdir makes cpack -G DEB refuse with
#   one line.
# Needs PROJECT_SOURCE_DIR, GENERATOR, CXX_COMPILER, JNI_HEADERS, TOOLS and WORK.
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})

function(configure name)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${WORK}/${name}
            -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(result ${result} PARENT_SCOPE)
    set(output "${output}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" tools "${TOOLS}")
foreach(program IN LISTS tools)
    find_program(found_${program} ${program} NO_CACHE)
    if(found_${program})
        message(FATAL_ERROR "${program} is still visible: ${found_${program}}")
    endif()
endforeach()
configure(plain)
if(result OR NOT output MATCHES "without those that run Node.js")
    message(FATAL_ERROR "a plain configure without ${TOOLS} failed:\n${output}")
endif()
if(NOT output MATCHES "Corvane [0-9.]+ \\(RelWithDebInfo, ")
    message(FATAL_ERROR "a plain configure must build RelWithDebInfo:\n${output}")
endif()
set(skippedTests reuse_lint package_deb tst_androidmanifest docs_build abi_check abi_check_fixture)
foreach(test IN LISTS skippedTests)
    if(NOT output MATCHES "Skipped test: +${test}: needs ")
        message(FATAL_ERROR "configure must say that ${test} is skipped, and why:\n${output}")
    endif()
endforeach()
list(JOIN skippedTests "|" pattern)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/plain -R "^(${pattern})$"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
foreach(test IN LISTS skippedTests)
    if(NOT output MATCHES " ${test} \\.+\\*\\*\\*Skipped")
        message(FATAL_ERROR "ctest must report ${test} as skipped:\n${output}")
    endif()
endforeach()
if(result)
    message(FATAL_ERROR "ctest must pass with the tests that need ${TOOLS} skipped:\n${output}")
endif()

# The JDK's headers alone, where the JDK was.
file(COPY ${JNI_HEADERS}/ DESTINATION ${WORK}/jdk/include)
execute_process(COMMAND mount -t tmpfs -o size=64k,mode=0755 hidden /usr/lib/jvm RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "could not hide /usr/lib/jvm")
endif()
set(ENV{JAVA_HOME} ${WORK}/jdk)

configure(library -DBUILD_TESTING=OFF -DCORVANE_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_LIBDIR=lib)
if(result OR NOT output MATCHES "JNI road: +yes \\(CORVANE_JNI=ON\\), <jni.h> from [^\n]*, no libjvm")
    message(FATAL_ERROR "the library with the JNI road did not configure with <jni.h> alone:\n${output}")
endif()
configure(tests -DBUILD_TESTING=ON -DCORVANE_BUILD_EXAMPLES=OFF)
if(NOT result OR NOT output MATCHES "Could NOT find JNI[^\n]*JVM")
    message(FATAL_ERROR "with the tests, which host a Java VM, the configure must ask for libjvm:\n${output}")
endif()

execute_process(COMMAND cpack -G DEB --config ${WORK}/library/CPackConfig.cmake -B ${WORK}/debs
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result OR NOT output MATCHES "Debian packages need CMAKE_INSTALL_LIBDIR=lib/[^ ]+, this build has lib: configure")
    message(FATAL_ERROR "cpack -G DEB must refuse a build with libdir lib:\n${output}")
endif()
