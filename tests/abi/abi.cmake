# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# The binary interface of the shared libraries against the baselines
# committed in BASELINES, one ABI dump (abidw) per SONAME:
# <BASELINES>/libcorvane.so.0.2.abi is the interface of every 0.2.x.
#
# MODE=check compares a fresh dump of each library with its baseline
# (abidiff) and fails on any change, naming it and what to do; MODE=update
# writes the baselines anew and removes those of earlier SONAMEs.
#
# Needs MODE, LIBRARIES (comma-separated SONAME=file pairs), HEADERS
# (comma-separated public headers and header directories: types declared
# elsewhere are private and left out), BASELINES, SOURCE_DIR, BINARY_DIR,
# WORK and UPDATE_COMMAND (what the failure message tells to run); for
# check also VERSION and CHANGELOG.
cmake_minimum_required(VERSION 3.21)
find_program(ABIDW abidw REQUIRED)
find_program(ABIDIFF abidiff REQUIRED)

set(abidwOptions --exported-interfaces-only --drop-private-types --drop-undefined-syms
    --no-show-locs --no-corpus-path --no-comp-dir-path --no-parameter-names --type-id-style hash)
string(REPLACE "," ";" headers "${HEADERS}")
foreach(header IN LISTS headers)
    if(IS_DIRECTORY ${header})
        list(APPEND abidwOptions --headers-dir ${header})
    else()
        list(APPEND abidwOptions --header-file ${header})
    endif()
endforeach()

# dump(<library> <out>): the library's ABI, its translation units named
# relative to the tree, so that a dump holds no path of the machine it was
# made on.
function(dump library out)
    execute_process(COMMAND ${ABIDW} ${abidwOptions} --out-file ${out}.raw ${library}
        RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(result)
        message(FATAL_ERROR "abidw ${library} failed:\n${errors}")
    endif()
    file(READ ${out}.raw abi)
    string(REPLACE "path='${BINARY_DIR}/" "path='build/" abi "${abi}")
    string(REPLACE "path='${SOURCE_DIR}/" "path='" abi "${abi}")
    if(abi MATCHES "path='/")
        message(FATAL_ERROR "the ABI dump of ${library} names a path outside the tree")
    endif()
    file(WRITE ${out} "${abi}")
    file(REMOVE ${out}.raw)
endfunction()

string(REPLACE "," ";" libraries "${LIBRARIES}")
file(MAKE_DIRECTORY ${WORK} ${BASELINES})

if(MODE STREQUAL "update")
    foreach(pair IN LISTS libraries)
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 soname)
        list(GET pair 1 library)
        string(REGEX REPLACE "\\.so\\..*" "" name ${soname})
        file(GLOB earlier ${BASELINES}/${name}.so.*.abi)
        if(earlier)
            file(REMOVE ${earlier})
        endif()
        dump(${library} ${BASELINES}/${soname}.abi)
        message(STATUS "Wrote the ABI baseline ${soname}.abi")
    endforeach()
    return()
elseif(NOT MODE STREQUAL "check")
    message(FATAL_ERROR "MODE must be check or update, not '${MODE}'")
endif()

set(changes "")
foreach(pair IN LISTS libraries)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 soname)
    list(GET pair 1 library)
    set(baseline ${BASELINES}/${soname}.abi)
    if(NOT EXISTS ${baseline})
        string(APPEND changes "${soname}: no baseline (${soname}.abi) for this SONAME\n")
        continue()
    endif()
    dump(${library} ${WORK}/${soname}.abi)
    execute_process(COMMAND ${ABIDIFF} --no-show-locs ${baseline} ${WORK}/${soname}.abi
        RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
    if(result)
        string(APPEND changes "${soname} differs from ${soname}.abi:\n${report}\n")
    endif()
endforeach()
if(NOT changes)
    message(STATUS "The ABI of ${LIBRARIES} is that of the baselines")
    return()
endif()

# Whether the version in project() is still to be released decides what
# the change needs.
file(STRINGS ${CHANGELOG} newest REGEX "^## " LIMIT_COUNT 1)
if(newest MATCHES "^## ${VERSION} \\(unreleased\\)")
    set(advice "${VERSION} is not released yet (CHANGELOG.md says so), so the change goes into it and needs no new minor version.")
elseif(VERSION MATCHES "^0\\.")
    set(advice "${VERSION} is released: while the major version is 0 every ABI change needs a new minor version. Raise the minor version in project() of CMakeLists.txt and start its section in CHANGELOG.md.")
else()
    set(advice "${VERSION} is released: an addition needs a new minor version, a change or a removal a new major version. Raise it in project() of CMakeLists.txt and start its section in CHANGELOG.md.")
endif()
# The report as abidiff wrote it; CMake would rewrap it in the error.
message("The binary interface changed:\n\n${changes}")
message(FATAL_ERROR "The binary interface differs from its baselines. ${advice} "
    "Then write the baselines anew and commit them:\n  ${UPDATE_COMMAND}")
