# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Builds the Debian packages with cpack, as docs/packaging.md says, and checks each
# package that cmake/CorvanePackaging.cmake declares: its copyright file,
# its declared dependencies (dpkg-deb --field), its paths against those of
# Debian's Qt (qtpaths6), and lintian (no error allowed; its warnings are
# printed and kept in WORK/lintian.txt). Then it extracts the library's
# packages into a throwaway root with dpkg-deb -x and checks a consumer
# against that root. Needs BUILD_DIR, VERSION, QTPATHS and what
# consumer.cmake needs.
cmake_minimum_required(VERSION 3.21)
include(${SOURCE_DIR}/consumer.cmake)
include(${BUILD_DIR}/CPackConfig.cmake)

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}/debs
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result)
    message(FATAL_ERROR "cpack -G DEB failed:\n${output}")
endif()

foreach(query QT_INSTALL_LIBS QT_INSTALL_QML QT_INSTALL_PREFIX)
    execute_process(COMMAND ${QTPATHS} --query ${query}
        OUTPUT_VARIABLE ${query} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(result OR NOT ${query})
        message(FATAL_ERROR "${QTPATHS} --query ${query} failed")
    endif()
endforeach()

# The package of each component, by its name in CPackConfig.cmake.
set(packages)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    if(NOT package)
        message(FATAL_ERROR "the component ${component} has no package name")
    endif()
    set(packageOf_${component} ${package})
    list(APPEND packages ${package})
endforeach()
foreach(component runtime dev)
    if(NOT packageOf_${component})
        message(FATAL_ERROR "no package for the component ${component}: ${CPACK_COMPONENTS_ALL}")
    endif()
endforeach()

function(deb_file package out)
    file(GLOB deb ${WORK}/debs/${package}_${VERSION}_*.deb)
    if(NOT deb)
        message(FATAL_ERROR "cpack made no package ${package}")
    endif()
    set(${out} ${deb} PARENT_SCOPE)
endfunction()

function(deb_field package field out)
    deb_file(${package} deb)
    execute_process(COMMAND dpkg-deb --field ${deb} ${field}
        RESULT_VARIABLE result OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(result)
        message(FATAL_ERROR "dpkg-deb --field ${deb} ${field} failed")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The package names of a Depends field, versions dropped.
function(deb_depends package out)
    deb_field(${package} Depends depends)
    string(REGEX REPLACE " *\\([^)]*\\)" "" names "${depends}")
    string(REPLACE ", " ";" names "${names}")
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(expect_depends package)
    deb_depends(${package} names)
    foreach(dependency IN LISTS ARGN)
        if(NOT dependency IN_LIST names)
            message(FATAL_ERROR "${package} does not depend on ${dependency}: Depends: ${names}")
        endif()
    endforeach()
endfunction()

function(expect_no_depends package)
    deb_depends(${package} names)
    foreach(pattern IN LISTS ARGN)
        foreach(name IN LISTS names)
            if(name MATCHES "${pattern}")
                message(FATAL_ERROR "${package} must not depend on ${name}: Depends: ${names}")
            endif()
        endforeach()
    endforeach()
endfunction()

function(expect_this_runtime package)
    deb_field(${package} Depends depends)
    if(NOT depends MATCHES "(^|, )${packageOf_runtime} \\(= ${VERSION}\\)")
        message(FATAL_ERROR "${package} must depend on exactly this ${packageOf_runtime}: ${depends}")
    endif()
endfunction()

# The files of a package, as absolute paths.
function(deb_contents package out)
    deb_file(${package} deb)
    execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE listing)
    string(REGEX MATCHALL "\\./[^\n]*" paths "${listing}")
    set(files)
    foreach(path IN LISTS paths)
        string(REGEX REPLACE "^\\.| -> .*$" "" path "${path}")
        list(APPEND files "${path}")
    endforeach()
    set(${out} "${files}" PARENT_SCOPE)
endfunction()

function(expect_files package)
    deb_contents(${package} files)
    foreach(file IN LISTS ARGN)
        if(NOT file IN_LIST files)
            message(FATAL_ERROR "${package} has no ${file}:\n${files}")
        endif()
    endforeach()
endfunction()

function(expect_no_files package pattern)
    deb_contents(${package} files)
    foreach(file IN LISTS files)
        if(file MATCHES "${pattern}")
            message(FATAL_ERROR "${package} must not hold ${file}")
        endif()
    endforeach()
endfunction()

foreach(package IN LISTS packages)
    expect_files(${package} /usr/share/doc/${package}/copyright)
    deb_field(${package} Package name)
    if(NOT name STREQUAL package)
        message(FATAL_ERROR "the package ${package} calls itself ${name}")
    endif()
endforeach()

# Each library's runtime package is named after its SONAME, as Debian's
# policy asks: libcorvane.so.0.2 is in libcorvane0.2.
foreach(component runtime webpush selftest)
    if(NOT packageOf_${component})
        continue()
    endif()
    deb_file(${packageOf_${component}} deb)
    file(MAKE_DIRECTORY ${WORK}/soname/${component})
    execute_process(COMMAND dpkg-deb -x ${deb} ${WORK}/soname/${component} RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
    endif()
    file(GLOB candidates ${WORK}/soname/${component}${QT_INSTALL_LIBS}/lib*.so.*)
    set(library "")
    foreach(candidate IN LISTS candidates)
        if(NOT IS_SYMLINK ${candidate})
            set(library ${candidate})
        endif()
    endforeach()
    execute_process(COMMAND readelf -d ${library} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
    if(result OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
        message(FATAL_ERROR "${packageOf_${component}} holds no library with a SONAME: ${candidates}")
    endif()
    string(REPLACE ".so." "" named "${CMAKE_MATCH_1}")
    if(NOT named STREQUAL packageOf_${component})
        message(FATAL_ERROR "the package of ${CMAKE_MATCH_1} must be called ${named}, not ${packageOf_${component}}")
    endif()
endforeach()

# The library where Debian's Qt has its own; no Qt Qml and no JDK for a
# C++ application.
expect_depends(${packageOf_runtime} libqt6core6 libssl3)
expect_no_depends(${packageOf_runtime} "^libqt6qml")
expect_files(${packageOf_runtime} ${QT_INSTALL_LIBS}/libcorvane.so.${VERSION})
expect_no_files(${packageOf_runtime} "/qml/")
expect_depends(${packageOf_dev} ${packageOf_runtime} qt6-base-dev)
expect_this_runtime(${packageOf_dev})
# No installed header includes OpenSSL, so its headers are not needed.
expect_no_depends(${packageOf_dev} "jdk" "^libqt6qml" "^qt6-declarative" "^libssl-dev")
# The receiving library's packages stand without the sending side; the
# self-test's stand on both.
if(packageOf_webpush)
    foreach(package ${packageOf_runtime} ${packageOf_dev})
        expect_no_depends(${package} "corvanewebpush" "corvaneselftest")
    endforeach()
    expect_no_files(${packageOf_runtime} "corvaneselftest|corvanewebpush|SelfTest")
    expect_depends(${packageOf_selftest} ${packageOf_runtime} ${packageOf_webpush})
    expect_depends(${packageOf_selftest_dev} ${packageOf_selftest} ${packageOf_dev} ${packageOf_webpush_dev})
endif()
expect_files(${packageOf_dev}
    ${QT_INSTALL_LIBS}/libcorvane.so
    ${QT_INSTALL_LIBS}/cmake/Corvane/CorvaneConfig.cmake
    ${QT_INSTALL_LIBS}/pkgconfig/corvane.pc
    ${QT_INSTALL_PREFIX}/include/Corvane/connector.h)

# The Java side of Android applications: the jar, and the AAR beside it,
# which tst_androidjar and tst_androidmanifest check as built.
if(packageOf_android)
    expect_files(${packageOf_android} ${QT_INSTALL_PREFIX}/share/java/corvane-android.jar
        ${QT_INSTALL_PREFIX}/share/java/corvane-android.aar
        ${QT_INSTALL_PREFIX}/share/corvane-android/AndroidManifest.xml)
endif()

# The QML module where Debian's Qt looks for modules, depending on the
# packages of the modules its .qml files import, as dpkg knows them.
if(packageOf_qml)
    set(moduleDir ${QT_INSTALL_QML}/Corvane)
    expect_files(${packageOf_qml} ${moduleDir}/qmldir ${moduleDir}/corvaneqmlplugin.qmltypes
        ${moduleDir}/libcorvaneqmlplugin.so ${moduleDir}/PushRegistration.qml)
    expect_this_runtime(${packageOf_qml})
    expect_depends(${packageOf_qml} libqt6qml6)
    deb_file(${packageOf_qml} deb)
    execute_process(COMMAND dpkg-deb -x ${deb} ${WORK}/qml RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
    endif()
    file(STRINGS ${WORK}/qml/${moduleDir}/PushRegistration.qml imports REGEX "^import [A-Za-z.]+")
    foreach(import IN LISTS imports)
        string(REGEX REPLACE "^import ([A-Za-z.]+).*" "\\1" module "${import}")
        if(module STREQUAL "Corvane")
            continue()
        endif()
        string(REPLACE "." "/" modulePath ${module})
        execute_process(COMMAND dpkg-query --search ${QT_INSTALL_QML}/${modulePath}/qmldir
            OUTPUT_VARIABLE owner RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(result)
            message(FATAL_ERROR "no Debian package holds the QML module ${module} (${QT_INSTALL_QML}/${modulePath}/qmldir): install it")
        endif()
        string(REGEX REPLACE ":.*" "" owner "${owner}")
        expect_depends(${packageOf_qml} ${owner})
    endforeach()
endif()

if(packageOf_tools)
    expect_files(${packageOf_tools} ${QT_INSTALL_PREFIX}/bin/corvane-loopback-distributor)
    expect_depends(${packageOf_tools} libqt6dbus6 libqt6network6)
endif()

# lintian exits non-zero on an error; warnings are recorded.
file(GLOB debs ${WORK}/debs/*.deb)
execute_process(COMMAND lintian --tag-display-limit 0 ${debs}
    RESULT_VARIABLE result OUTPUT_VARIABLE lintian ERROR_VARIABLE lintianErrors)
file(WRITE ${WORK}/lintian.txt "${lintian}")
if(result OR lintian MATCHES "(^|\n)E: ")
    message(FATAL_ERROR "lintian found errors:\n${lintian}${lintianErrors}")
endif()
message(STATUS "lintian:\n${lintian}")

# The consumer checks every installed header, the sending side's and the
# self-test's included.
foreach(package ${packageOf_runtime} ${packageOf_dev} ${packageOf_webpush} ${packageOf_webpush_dev}
        ${packageOf_selftest} ${packageOf_selftest_dev})
    deb_file(${package} deb)
    execute_process(COMMAND dpkg-deb -x ${deb} ${WORK}/unpacked RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
    endif()
endforeach()
corvane_check_consumer(${WORK}/unpacked/usr ${WORK}/consumer)
