# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# What a version promises, as distributions require it (docs/packaging.md's
# "Versioning"). While the major version is 0 a minor release may change the
# binary interface, so the SONAME, the Debian runtime package and the CMake
# package's compatibility follow MAJOR.MINOR; from 1.0 on they follow MAJOR
# alone. The rule switches by itself when project() says 1.0.

# corvane_version_rule(<version> <soversion-out> <compatibility-out>):
# libcorvane.so.<soversion>, and the COMPATIBILITY of the CMake packages'
# version files.
function(corvane_version_rule version soversionOut compatibilityOut)
    if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)(\\.[0-9]+)?$")
        message(FATAL_ERROR "corvane_version_rule: '${version}' is not MAJOR.MINOR[.PATCH]")
    endif()
    if(CMAKE_MATCH_1 EQUAL 0)
        set(${soversionOut} 0.${CMAKE_MATCH_2} PARENT_SCOPE)
        set(${compatibilityOut} SameMinorVersion PARENT_SCOPE)
    else()
        set(${soversionOut} ${CMAKE_MATCH_1} PARENT_SCOPE)
        set(${compatibilityOut} SameMajorVersion PARENT_SCOPE)
    endif()
endfunction()

# The project's own rule, for the libraries, their packages and their tests.
if(DEFINED PROJECT_VERSION)
    corvane_version_rule(${PROJECT_VERSION} CORVANE_SOVERSION CORVANE_PACKAGE_COMPATIBILITY)
endif()

# corvane_library_version(<target>): the file libX.so.<version>, its SONAME
# libX.so.<soversion>.
function(corvane_library_version target)
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${CORVANE_SOVERSION})
endfunction()
