# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Builds the Debian packages with cpack, checks their declared dependencies
# with dpkg-deb --field, runs lintian on them (no error allowed; its warnings
# are printed and kept in WORK/lintian.txt), extracts both into a throwaway
# root with dpkg-deb -x and checks a consumer against that root.
cmake_minimum_required(VERSION 3.21)
include(${SOURCE_DIR}/consumer.cmake)

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}/debs
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result)
    message(FATAL_ERROR "cpack -G DEB failed:\n${output}")
endif()

function(deb_field package field out)
    file(GLOB deb ${WORK}/debs/${package}_${VERSION}_*.deb)
    if(NOT deb)
        message(FATAL_ERROR "cpack made no package ${package}")
    endif()
    execute_process(COMMAND dpkg-deb --field ${deb} ${field}
        RESULT_VARIABLE result OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(result)
        message(FATAL_ERROR "dpkg-deb --field ${deb} ${field} failed")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Each dependency must be declared, as a whole name in the comma-separated list.
function(expect_depends package)
    deb_field(${package} Depends depends)
    string(REGEX REPLACE " *\\([^)]*\\)" "" names "${depends}")
    string(REPLACE ", " ";" names "${names}")
    foreach(dependency IN LISTS ARGN)
        if(NOT dependency IN_LIST names)
            message(FATAL_ERROR "${package} does not depend on ${dependency}: Depends: ${depends}")
        endif()
    endforeach()
endfunction()

expect_depends(${RUNTIME_PACKAGE} libqt6core6 libssl3)
expect_depends(${DEV_PACKAGE} ${RUNTIME_PACKAGE} qt6-base-dev libssl-dev ${DEV_EXTRA_DEPENDS})
deb_field(${DEV_PACKAGE} Depends devDepends)
if(NOT devDepends MATCHES "(^|, )${RUNTIME_PACKAGE} \\(= ${VERSION}\\)")
    message(FATAL_ERROR "${DEV_PACKAGE} must depend on exactly this ${RUNTIME_PACKAGE}: ${devDepends}")
endif()
# The receiving library's packages stand without the sending library; the
# self-test's package stands on both.
foreach(package ${RUNTIME_PACKAGE} ${DEV_PACKAGE})
    deb_field(${package} Depends depends)
    if(depends MATCHES "corvanewebpush|corvaneselftest")
        message(FATAL_ERROR "${package} depends on the sending side: Depends: ${depends}")
    endif()
endforeach()
expect_depends(${SELFTEST_PACKAGE} ${RUNTIME_PACKAGE} ${WEBPUSH_PACKAGE})
expect_depends(${SELFTEST_DEV_PACKAGE} ${SELFTEST_PACKAGE} ${DEV_PACKAGE} ${WEBPUSH_DEV_PACKAGE})
file(GLOB runtimeDeb ${WORK}/debs/${RUNTIME_PACKAGE}_${VERSION}_*.deb)
execute_process(COMMAND dpkg-deb --contents ${runtimeDeb} OUTPUT_VARIABLE contents)
if(contents MATCHES "corvaneselftest|corvanewebpush|SelfTest")
    message(FATAL_ERROR "${RUNTIME_PACKAGE} holds files of the sending side:\n${contents}")
endif()
deb_field(${RUNTIME_PACKAGE} Package name)
if(NOT name STREQUAL RUNTIME_PACKAGE)
    message(FATAL_ERROR "the runtime package is named ${name}")
endif()

file(GLOB debs ${WORK}/debs/*.deb)
foreach(deb IN LISTS debs)
    execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE contents)
    get_filename_component(name ${deb} NAME)
    string(REGEX MATCH "^[^_]+" package ${name})
    if(NOT contents MATCHES "\\./usr/share/doc/${package}/copyright\n")
        message(FATAL_ERROR "${name} has no copyright file")
    endif()
    execute_process(COMMAND dpkg-deb -x ${deb} ${WORK}/unpacked RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
    endif()
endforeach()

# lintian exits non-zero on an error; warnings are recorded.
execute_process(COMMAND lintian --tag-display-limit 0 ${debs}
    RESULT_VARIABLE result OUTPUT_VARIABLE lintian ERROR_VARIABLE lintianErrors)
file(WRITE ${WORK}/lintian.txt "${lintian}")
if(result OR lintian MATCHES "(^|\n)E: ")
    message(FATAL_ERROR "lintian found errors:\n${lintian}${lintianErrors}")
endif()
message(STATUS "lintian:\n${lintian}")

corvane_check_consumer(${WORK}/unpacked/usr ${WORK}/consumer)
