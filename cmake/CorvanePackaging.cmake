# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# pkg-config file and Debian packages (cpack -G DEB): libcorvane<SOVERSION>
# holds the shared library, libcorvane-dev what a build against it needs.

# corvane.pc
file(RELATIVE_PATH CORVANE_PC_PREFIX_FROM_PCDIR
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix/)
string(REGEX REPLACE "/$" "" CORVANE_PC_PREFIX_FROM_PCDIR "${CORVANE_PC_PREFIX_FROM_PCDIR}")
set(CORVANE_PC_JNI_CFLAGS "")
if(CORVANE_JNI)
    # <Corvane/jnihost.h> includes <jni.h>.
    foreach(directory IN LISTS JNI_INCLUDE_DIRS)
        string(APPEND CORVANE_PC_JNI_CFLAGS " -I${directory}")
    endforeach()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvane.pc.in ${PROJECT_BINARY_DIR}/corvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corvane.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Debian packages
set(CORVANE_DEB_RUNTIME libcorvane${PROJECT_VERSION_MAJOR})
set(CORVANE_DEB_DEV libcorvane-dev)
set(CORVANE_DEB_MAINTAINER "The Corvane Authors <corvane@users.noreply.example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CORVANE_DEB_DATE "Thu, 24 Dec 2026 00:00:00 +0000")

# Each package carries the copyright file and a changelog, as Debian asks.
set(debianDocs ${PROJECT_BINARY_DIR}/debian)
foreach(package ${CORVANE_DEB_RUNTIME} ${CORVANE_DEB_DEV})
    set(CORVANE_DEB_PACKAGE ${package})
    file(MAKE_DIRECTORY ${debianDocs}/${package})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
        ${debianDocs}/${package}/changelog @ONLY)
    execute_process(COMMAND gzip -9nf ${debianDocs}/${package}/changelog)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${debianDocs}/${CORVANE_DEB_RUNTIME}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CORVANE_DEB_RUNTIME} COMPONENT runtime)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${debianDocs}/${CORVANE_DEB_DEV}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CORVANE_DEB_DEV} COMPONENT dev)

set(CPACK_PACKAGE_NAME corvane)
# CPack puts a summary it did not make in front of each package's own
# description; the descriptions below start with their own synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(corvaneSummary "${PROJECT_DESCRIPTION}")
set(aboutCorvane "Corvane lets Qt 6 applications receive push messages over UnifiedPush: one
connector per registration finds the distributor, registers with it, keeps
the push endpoint and delivers incoming messages, decrypted when they were
encrypted with Web Push message encryption (RFC 8291).")
set(CPACK_PACKAGE_VENDOR "The Corvane Authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CORVANE_DEB_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${CORVANE_DEB_RUNTIME})
# dpkg-shlibdeps derives the runtime's dependencies (libqt6core6, libssl3,
# the C++ runtime) from what the library links; the shlibs file lets other
# packages' builds do the same against this one.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg runs ldconfig through a trigger; empty maintainer scripts keep CPack
# from writing ones that call it directly.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${corvaneSummary}
${aboutCorvane}

This package contains the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${CORVANE_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(devDepends "${CORVANE_DEB_RUNTIME} (= ${PROJECT_VERSION}), qt6-base-dev (>= ${CORVANE_QT_MINIMUM}), libssl-dev (>= 3.0)")
if(CORVANE_JNI)
    # <Corvane/jnihost.h> includes <jni.h>, found under default-java.
    string(APPEND devDepends ", default-jdk-headless")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ${devDepends})
set(CPACK_DEBIAN_DEV_DESCRIPTION "${corvaneSummary} - development files
${aboutCorvane}

This package contains the headers, the CMake package and the pkg-config file.")

# The sending library: libcorvanewebpush<SOVERSION> and its development
# package, from the install components webpush and webpush_dev. The receiving
# library's packages never depend on them.
set(CORVANE_DEB_WEBPUSH libcorvanewebpush${PROJECT_VERSION_MAJOR})
set(CORVANE_DEB_WEBPUSH_DEV libcorvanewebpush-dev)
# The push self-test, on both libraries: libcorvaneselftest<SOVERSION> (its
# library and QML module) and its development package, from the install
# components selftest and selftest_dev.
set(CORVANE_DEB_SELFTEST libcorvaneselftest${PROJECT_VERSION_MAJOR})
set(CORVANE_DEB_SELFTEST_DEV libcorvaneselftest-dev)
foreach(component webpush webpush_dev selftest selftest_dev)
    string(TOUPPER ${component} upper)
    set(package ${CORVANE_DEB_${upper}})
    set(CORVANE_DEB_PACKAGE ${package})
    file(MAKE_DIRECTORY ${debianDocs}/${package})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
        ${debianDocs}/${package}/changelog @ONLY)
    execute_process(COMMAND gzip -9nf ${debianDocs}/${package}/changelog)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${debianDocs}/${package}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
list(APPEND CPACK_COMPONENTS_ALL webpush webpush_dev selftest selftest_dev)
set(aboutWebPush "Corvane's sending side lets a C++ or Qt application server send Web Push
messages: RFC 8291 encryption, RFC 8292 VAPID signatures and RFC 8030
delivery over HTTPS, with the outcome of each message.")
set(CPACK_DEBIAN_WEBPUSH_PACKAGE_NAME ${CORVANE_DEB_WEBPUSH})
set(CPACK_DEBIAN_WEBPUSH_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_WEBPUSH_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_WEBPUSH_DESCRIPTION "Web Push sender library for Qt application servers
${aboutWebPush}

This package contains the shared library.")
set(CPACK_DEBIAN_WEBPUSH_DEV_PACKAGE_NAME ${CORVANE_DEB_WEBPUSH_DEV})
set(CPACK_DEBIAN_WEBPUSH_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_WEBPUSH_DEV_PACKAGE_DEPENDS
    "${CORVANE_DEB_WEBPUSH} (= ${PROJECT_VERSION}), qt6-base-dev (>= ${CORVANE_QT_MINIMUM})")
set(CPACK_DEBIAN_WEBPUSH_DEV_DESCRIPTION "Web Push sender library for Qt application servers - development files
${aboutWebPush}

This package contains the headers and the CMake package CorvaneWebPush.")

set(aboutSelfTest "Corvane's push self-test tells a user where an application's push chain
breaks: distributor, registration, the push service, a test message's round
trip. It stands on both Corvane libraries.")
set(CPACK_DEBIAN_SELFTEST_PACKAGE_NAME ${CORVANE_DEB_SELFTEST})
set(CPACK_DEBIAN_SELFTEST_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds both in-tree libraries and names no package for them:
# the package names them itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src ${PROJECT_BINARY_DIR}/src/webpush)
set(CPACK_DEBIAN_SELFTEST_PACKAGE_DEPENDS
    "${CORVANE_DEB_RUNTIME} (= ${PROJECT_VERSION}), ${CORVANE_DEB_WEBPUSH} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SELFTEST_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_SELFTEST_DESCRIPTION "Push self-test for Qt applications on Corvane
${aboutSelfTest}

This package contains the shared library and the QML module Corvane.SelfTest.")
set(CPACK_DEBIAN_SELFTEST_DEV_PACKAGE_NAME ${CORVANE_DEB_SELFTEST_DEV})
set(CPACK_DEBIAN_SELFTEST_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_SELFTEST_DEV_PACKAGE_DEPENDS
    "${CORVANE_DEB_SELFTEST} (= ${PROJECT_VERSION}), ${CORVANE_DEB_DEV} (= ${PROJECT_VERSION}), ${CORVANE_DEB_WEBPUSH_DEV} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SELFTEST_DEV_DESCRIPTION "Push self-test for Qt applications on Corvane - development files
${aboutSelfTest}

This package contains the header and the CMake package CorvaneSelfTest.")

include(CPack)
