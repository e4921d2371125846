# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# The ABI check itself (abi.cmake), on a small library of its own built in
# variants. Against a baseline of the library as it is: the same library
# and one whose private class grew pass; one with an exported member added
# or removed fails, naming the member, what the version needs and the
# command that writes the baselines anew. A new SONAME has no baseline and
# fails until the baselines are written anew, which drops the earlier
# SONAME's. Needs CXX_COMPILER, SOURCE_DIR (this folder) and WORK.
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/released.md "## 0.1.0\n")
file(WRITE ${WORK}/unreleased.md "## 0.1.0 (unreleased)\n")

# variant(<name> <soname> <definition>...): builds lib<name>, sets `library`.
function(variant name soname)
    set(out ${WORK}/${name}/libfixture.so)
    file(MAKE_DIRECTORY ${WORK}/${name})
    execute_process(COMMAND ${CXX_COMPILER} -shared -fPIC -g -O2 -fvisibility=hidden ${ARGN}
            -Wl,-soname,${soname} -o ${out} ${SOURCE_DIR}/fixture/fixture.cpp
        RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(result)
        message(FATAL_ERROR "the fixture ${name} did not build:\n${errors}")
    endif()
    set(library ${out} PARENT_SCOPE)
endfunction()

# abi(<mode> <soname> <library> <changelog>): runs the check, sets result and output.
function(abi mode soname library changelog)
    execute_process(COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DLIBRARIES=${soname}=${library}
            -DHEADERS=${SOURCE_DIR}/fixture/fixture.h -DBASELINES=${WORK}/baselines
            -DSOURCE_DIR=${SOURCE_DIR} -DBINARY_DIR=${WORK} -DWORK=${WORK}/check
            -DUPDATE_COMMAND=write-the-fixture-baselines -DVERSION=0.1.0 -DCHANGELOG=${WORK}/${changelog}
            -P ${SOURCE_DIR}/abi.cmake
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(result ${result} PARENT_SCOPE)
    set(output "${output}" PARENT_SCOPE)
endfunction()

function(expect name expected)
    set(rest ${ARGN})
    if((expected STREQUAL "pass" AND result) OR (expected STREQUAL "fail" AND NOT result))
        message(FATAL_ERROR "${name}: the check must ${expected}:\n${output}")
    endif()
    # CMake wraps the lines of an error.
    string(REGEX REPLACE "[ \n]+" " " flat "${output}")
    foreach(pattern IN LISTS rest)
        if(NOT flat MATCHES "${pattern}")
            message(FATAL_ERROR "${name}: the check's output does not say '${pattern}':\n${output}")
        endif()
    endforeach()
endfunction()

variant(base libfixture.so.0.1)
abi(update libfixture.so.0.1 ${library} released.md)
expect("writing the baseline" pass "Wrote the ABI baseline libfixture.so.0.1.abi")
file(READ ${WORK}/baselines/libfixture.so.0.1.abi baseline)
if(baseline MATCHES "path='/")
    message(FATAL_ERROR "the baseline names a path of this machine")
endif()

# name | definitions | changelog | pass or fail | what the output says
foreach(case IN ITEMS
        "unchanged||released.md|pass"
        "private class grew|-DFIXTURE_PRIVATE_GROWS|released.md|pass"
        "member added|-DFIXTURE_WITH_CLEAR|released.md|fail|Fixture::Widget::clear|Raise the minor version in project|write-the-fixture-baselines"
        "member removed|-DFIXTURE_WITHOUT_RESIZE|released.md|fail|Fixture::Widget::resize|Raise the minor version in project|write-the-fixture-baselines"
        "member added before the release|-DFIXTURE_WITH_CLEAR|unreleased.md|fail|Fixture::Widget::clear|0.1.0 is not released yet|write-the-fixture-baselines")
    string(REPLACE "|" ";" case "${case}")
    list(POP_FRONT case name definitions changelog expected)
    string(REPLACE " " "_" directory "${name}")
    variant(${directory} libfixture.so.0.1 ${definitions})
    abi(check libfixture.so.0.1 ${library} ${changelog})
    expect("${name}" ${expected} ${case})
endforeach()

# A new minor: a new SONAME, whose baseline is made by the update.
variant(next libfixture.so.0.2 -DFIXTURE_WITH_CLEAR)
abi(check libfixture.so.0.2 ${library} released.md)
expect("new SONAME" fail "libfixture.so.0.2: no baseline" write-the-fixture-baselines)
abi(update libfixture.so.0.2 ${library} released.md)
expect("writing the new SONAME's baseline" pass)
if(EXISTS ${WORK}/baselines/libfixture.so.0.1.abi OR NOT EXISTS ${WORK}/baselines/libfixture.so.0.2.abi)
    message(FATAL_ERROR "the update must replace libfixture.so.0.1.abi by libfixture.so.0.2.abi")
endif()
abi(check libfixture.so.0.2 ${library} released.md)
expect("new SONAME with its baseline" pass)
