# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# The version that users see, in every place they see it, is the newest
# entry of CHANGELOG.md: the installed CMake package (find_package(Corvane
# X.Y.Z EXACT) takes it), corvane.pc and every Debian package that
# package_deb made in DEBS (empty where it is skipped). Needs BUILD_DIR,
# CHANGELOG, SOURCE_DIR, DEBS and WORK.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
include(${SOURCE_DIR}/changelogversion.cmake)
corvane_changelog_version(version ${CHANGELOG})

corvane_install_fresh(${WORK})

file(GLOB versionFile ${WORK}/prefix/lib/*/cmake/Corvane/CorvaneConfigVersion.cmake
    ${WORK}/prefix/lib/cmake/Corvane/CorvaneConfigVersion.cmake)
set(PACKAGE_FIND_VERSION ${version})
string(REPLACE "." ";" parts ${version})
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)
include(${versionFile})
if(NOT PACKAGE_VERSION_EXACT)
    message(FATAL_ERROR "the CMake package is version ${PACKAGE_VERSION}, CHANGELOG.md's newest entry ${version}")
endif()

file(GLOB pcFile ${WORK}/prefix/lib/*/pkgconfig/corvane.pc ${WORK}/prefix/lib/pkgconfig/corvane.pc)
get_filename_component(pcDir ${pcFile} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcDir})
execute_process(COMMAND pkg-config --modversion corvane
    OUTPUT_VARIABLE pcVersion OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(result OR NOT pcVersion STREQUAL version)
    message(FATAL_ERROR "corvane.pc is version '${pcVersion}', CHANGELOG.md's newest entry ${version}")
endif()

if(NOT DEBS)
    message(STATUS "No Debian packages to compare: package_deb was skipped")
    return()
endif()
file(GLOB debs ${DEBS}/*.deb)
if(NOT debs)
    message(FATAL_ERROR "no Debian packages in ${DEBS}")
endif()
foreach(deb IN LISTS debs)
    execute_process(COMMAND dpkg-deb --field ${deb} Version
        OUTPUT_VARIABLE debVersion OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT debVersion STREQUAL version)
        message(FATAL_ERROR "${deb} is version '${debVersion}', CHANGELOG.md's newest entry ${version}")
    endif()
endforeach()
