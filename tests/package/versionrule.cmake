# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# The version rule for a table of versions: while the major version is 0 the
# SONAME and the CMake package's compatibility follow the minor, from 1.0
# on the major alone. Needs PROJECT_SOURCE_DIR.
cmake_minimum_required(VERSION 3.21)
include(${PROJECT_SOURCE_DIR}/cmake/CorvaneVersioning.cmake)

foreach(case IN ITEMS
        "0.2.0 0.2 SameMinorVersion"
        "0.2.7 0.2 SameMinorVersion"
        "0.10.1 0.10 SameMinorVersion"
        "1.0.0 1 SameMajorVersion"
        "1.4.2 1 SameMajorVersion"
        "12.0 12 SameMajorVersion")
    string(REPLACE " " ";" case "${case}")
    list(GET case 0 version)
    list(GET case 1 expectedSoversion)
    list(GET case 2 expectedCompatibility)
    corvane_version_rule(${version} soversion compatibility)
    if(NOT soversion STREQUAL expectedSoversion OR NOT compatibility STREQUAL expectedCompatibility)
        message(FATAL_ERROR "${version}: SONAME version ${soversion} and ${compatibility}, "
            "expected ${expectedSoversion} and ${expectedCompatibility}")
    endif()
endforeach()
