# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# What the version promises, against the install: each library's SONAME, as
# readelf -d reads it, is the one the version rule gives (libcorvane.so.0.2
# for 0.2.x), and find_package takes this version and refuses the minor
# before and the one after (from 1.0 on, the major). Needs BUILD_DIR,
# SOURCE_DIR, PROJECT_SOURCE_DIR, VERSION, GENERATOR, CXX_COMPILER and WORK.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
include(${PROJECT_SOURCE_DIR}/cmake/CorvaneVersioning.cmake)
corvane_version_rule(${VERSION} soversion compatibility)
corvane_install_fresh(${WORK})

foreach(library corvane corvanewebpush corvaneselftest)
    file(GLOB_RECURSE link ${WORK}/prefix/lib${library}.so)
    if(NOT link)
        message(FATAL_ERROR "lib${library}.so is not installed")
    endif()
    execute_process(COMMAND readelf -d ${link} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
    if(result OR NOT dynamic MATCHES "Library soname: \\[lib${library}\\.so\\.${soversion}\\]")
        message(FATAL_ERROR "the SONAME of lib${library}.so is not lib${library}.so.${soversion}:\n${dynamic}")
    endif()
endforeach()

string(REPLACE "." ";" parts ${VERSION})
list(GET parts 0 major)
list(GET parts 1 minor)
if(major EQUAL 0)
    math(EXPR next "${minor} + 1")
    set(refused 0.${next})
    if(minor GREATER 0)
        math(EXPR previous "${minor} - 1")
        list(APPEND refused 0.${previous})
    endif()
else()
    math(EXPR next "${major} + 1")
    math(EXPR previous "${major} - 1")
    set(refused ${next}.0 ${previous}.0)
endif()
set(accepted ${soversion} ${VERSION})

set(packages Corvane CorvaneWebPush CorvaneSelfTest)
set(requests ${refused} ${accepted})
list(JOIN packages "," packagesArgument)
list(JOIN requests "," requestsArgument)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/findversion -B ${WORK}/findversion
        -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${WORK}/prefix
        "-DPACKAGES=${packagesArgument}" "-DREQUESTS=${requestsArgument}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result)
    message(FATAL_ERROR "the project that asks for the packages did not configure:\n${output}")
endif()
foreach(package IN LISTS packages)
    foreach(request IN LISTS requests)
        if(request IN_LIST accepted)
            set(expected yes)
        else()
            set(expected no)
        endif()
        if(NOT output MATCHES "find_package\\(${package} ${request}\\): ${expected}\n")
            message(FATAL_ERROR "find_package(${package} ${request}) must answer ${expected} for ${VERSION}:\n${output}")
        endif()
    endforeach()
endforeach()
message(STATUS "${VERSION}: SONAMEs .so.${soversion}; find_package takes ${accepted}, refuses ${refused}")
