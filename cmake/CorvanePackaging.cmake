# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# pkg-config files and Debian packages (cpack -G DEB). Included at the end of
# the top-level CMakeLists.txt, once every install() rule is known.
#
# A Debian package is one CMake install component: its files are installed
# with COMPONENT <component> where they are built, and the package is
# declared below with corvane_deb_package(). Nothing else is needed: the
# copyright file and the changelog come with the declaration, and the test
# package_deb checks every package declared here.

# corvane.pc for the library; corvane-jnihost.pc adds <jni.h> for the JNI
# host API (<Corvane/jnihost.h>), so that only its users need a JDK.
file(RELATIVE_PATH CORVANE_PC_PREFIX_FROM_PCDIR
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix/)
string(REGEX REPLACE "/$" "" CORVANE_PC_PREFIX_FROM_PCDIR "${CORVANE_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvane.pc.in ${PROJECT_BINARY_DIR}/corvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corvane.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
if(CORVANE_JNI)
    set(CORVANE_PC_JNI_CFLAGS "")
    foreach(directory IN LISTS JNI_INCLUDE_DIRS)
        string(APPEND CORVANE_PC_JNI_CFLAGS " -I${directory}")
    endforeach()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/corvane-jnihost.pc.in
        ${PROJECT_BINARY_DIR}/corvane-jnihost.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/corvane-jnihost.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()

set(CORVANE_DEB_MAINTAINER "The Corvane Authors <corvane@users.noreply.example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CORVANE_DEB_DATE "Thu, 24 Dec 2026 00:00:00 +0000")
set(CORVANE_DEB_ABOUT "Corvane lets Qt 6 applications receive push messages over UnifiedPush: one
connector per registration finds the distributor, registers with it, keeps
the push endpoint and delivers incoming messages, decrypted when they were
encrypted with Web Push message encryption (RFC 8291).")
set(CPACK_COMPONENTS_ALL)

# corvane_deb_package(<component> NAME <package> SECTION <section>
#     SUMMARY <synopsis> DESCRIPTION <what this package holds>
#     [DEPENDS <dependency>...] [SUGGESTS <package>...]
#     [SHLIBDEPS] [CONTROL_EXTRA <file>...])
#
# Makes the Debian package <package> from the install component
# <component>. SHLIBDEPS lets dpkg-shlibdeps add the libraries its binaries
# link; a library of this build (libcorvane) has no shlibs file to be found
# there, so a package that links it names its package in DEPENDS.
function(corvane_deb_package component)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "SHLIBDEPS" "NAME;SECTION;SUMMARY;DESCRIPTION"
        "DEPENDS;SUGGESTS;CONTROL_EXTRA")
    if(NOT ARG_NAME OR NOT ARG_SECTION OR NOT ARG_SUMMARY OR NOT ARG_DESCRIPTION OR ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "corvane_deb_package(${component}) needs NAME, SECTION, SUMMARY and DESCRIPTION")
    endif()
    string(TOUPPER ${component} prefix)
    set(prefix CPACK_DEBIAN_${prefix})
    set(${prefix}_PACKAGE_NAME ${ARG_NAME} PARENT_SCOPE)
    set(${prefix}_PACKAGE_SECTION ${ARG_SECTION} PARENT_SCOPE)
    # CPack puts CPACK_PACKAGE_DESCRIPTION_SUMMARY in front of a description
    # it did not make; this one starts with its own synopsis.
    set(${prefix}_DESCRIPTION "${ARG_SUMMARY}\n${CORVANE_DEB_ABOUT}\n\n${ARG_DESCRIPTION}" PARENT_SCOPE)
    if(ARG_DEPENDS)
        list(JOIN ARG_DEPENDS ", " depends)
        set(${prefix}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
    endif()
    if(ARG_SUGGESTS)
        list(JOIN ARG_SUGGESTS ", " suggests)
        set(${prefix}_PACKAGE_SUGGESTS "${suggests}" PARENT_SCOPE)
    endif()
    set(${prefix}_PACKAGE_SHLIBDEPS ${ARG_SHLIBDEPS} PARENT_SCOPE)
    if(ARG_CONTROL_EXTRA)
        set(${prefix}_PACKAGE_CONTROL_EXTRA ${ARG_CONTROL_EXTRA} PARENT_SCOPE)
    endif()
    set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)

    # Each package carries the copyright file and a changelog, as Debian asks.
    set(docs ${PROJECT_BINARY_DIR}/debian/${ARG_NAME})
    set(CORVANE_DEB_PACKAGE ${ARG_NAME})
    file(MAKE_DIRECTORY ${docs})
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/changelog.in ${docs}/changelog @ONLY)
    execute_process(COMMAND gzip -9nf ${docs}/changelog)
    install(FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/copyright ${docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ARG_NAME} COMPONENT ${component})
endfunction()

# The packages. Each runtime package is named after its library's SONAME
# (libcorvane.so.0.2: libcorvane0.2), as Debian's policy asks.
set(CORVANE_DEB_RUNTIME libcorvane${CORVANE_SOVERSION})
set(corvaneThisRuntime "${CORVANE_DEB_RUNTIME} (= ${PROJECT_VERSION})")

# dpkg-shlibdeps derives the runtime's dependencies (libqt6core6, libssl3,
# the C++ runtime) from what the library links; the shlibs file lets other
# packages' builds do the same against this one. dpkg runs ldconfig through a
# trigger; empty maintainer scripts keep CPack from writing ones that call it.
corvane_deb_package(runtime
    NAME ${CORVANE_DEB_RUNTIME}
    SECTION libs
    SUMMARY "${PROJECT_DESCRIPTION}"
    DESCRIPTION "This package contains the shared library."
    SHLIBDEPS
    CONTROL_EXTRA
        ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
        ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
        ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)

# No JDK: only the JNI host API (<Corvane/jnihost.h>) needs <jni.h>.
set(corvaneDevSuggests)
if(CORVANE_JNI)
    set(corvaneDevSuggests SUGGESTS default-jdk-headless)
endif()
corvane_deb_package(dev
    NAME libcorvane-dev
    SECTION libdevel
    SUMMARY "${PROJECT_DESCRIPTION} - development files"
    DESCRIPTION "This package contains the headers, the CMake package and the pkg-config files.
The JNI host API (<Corvane/jnihost.h>) also needs the JDK's <jni.h>."
    DEPENDS "${corvaneThisRuntime}" "qt6-base-dev (>= ${CORVANE_QT_MINIMUM})"
    ${corvaneDevSuggests})

if(CORVANE_QML)
    # The packages of the modules that the module's own .qml files import,
    # as Debian names them (QtQuick.Controls is qml6-module-qtquick-controls),
    # so that a file importing only Corvane works on a minimal Qt.
    get_property(qmlFiles GLOBAL PROPERTY CORVANE_QML_FILES)
    set(qmlImportPackages)
    foreach(qmlFile IN LISTS qmlFiles)
        file(STRINGS ${qmlFile} imports REGEX "^import [A-Za-z.]+")
        foreach(import IN LISTS imports)
            string(REGEX REPLACE "^import ([A-Za-z.]+).*" "\\1" module "${import}")
            if(NOT module STREQUAL "Corvane")
                string(TOLOWER "qml6-module-${module}" package)
                string(REPLACE "." "-" package "${package}")
                list(APPEND qmlImportPackages ${package})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES qmlImportPackages)
    corvane_deb_package(qml
        NAME qml6-module-corvane
        SECTION libs
        SUMMARY "${PROJECT_DESCRIPTION} - QML module"
        DESCRIPTION "This package contains the QML module Corvane (PushRegistration)."
        DEPENDS "${corvaneThisRuntime}" ${qmlImportPackages}
        SHLIBDEPS)
endif()


# The sending library, and the push self-test on both libraries. The
# receiving library's packages never depend on them.
set(CORVANE_DEB_WEBPUSH libcorvanewebpush${CORVANE_SOVERSION})
set(corvaneThisWebPush "${CORVANE_DEB_WEBPUSH} (= ${PROJECT_VERSION})")
set(corvaneAboutWebPush "Corvane's sending side lets a C++ or Qt application server send Web Push
messages: RFC 8291 encryption, RFC 8292 VAPID signatures and RFC 8030
delivery over HTTPS, with the outcome of each message.")
corvane_deb_package(webpush
    NAME ${CORVANE_DEB_WEBPUSH}
    SECTION libs
    SUMMARY "Web Push sender library for Qt application servers"
    DESCRIPTION "${corvaneAboutWebPush}

This package contains the shared library."
    SHLIBDEPS
    CONTROL_EXTRA
        ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
        ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
        ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
corvane_deb_package(webpush_dev
    NAME libcorvanewebpush-dev
    SECTION libdevel
    SUMMARY "Web Push sender library for Qt application servers - development files"
    DESCRIPTION "${corvaneAboutWebPush}

This package contains the headers and the CMake package CorvaneWebPush."
    DEPENDS "${corvaneThisWebPush}" "qt6-base-dev (>= ${CORVANE_QT_MINIMUM})")

set(CORVANE_DEB_SELFTEST libcorvaneselftest${CORVANE_SOVERSION})
set(corvaneAboutSelfTest "Corvane's push self-test tells a user where an application's push chain
breaks: distributor, registration, the push service, a test message's round
trip. It stands on both Corvane libraries.")
corvane_deb_package(selftest
    NAME ${CORVANE_DEB_SELFTEST}
    SECTION libs
    SUMMARY "Push self-test for Qt applications on Corvane"
    DESCRIPTION "${corvaneAboutSelfTest}

This package contains the shared library and the QML module Corvane.SelfTest."
    DEPENDS "${corvaneThisRuntime}" "${corvaneThisWebPush}"
    SHLIBDEPS
    CONTROL_EXTRA
        ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
        ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
        ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
corvane_deb_package(selftest_dev
    NAME libcorvaneselftest-dev
    SECTION libdevel
    SUMMARY "Push self-test for Qt applications on Corvane - development files"
    DESCRIPTION "${corvaneAboutSelfTest}

This package contains the header and the CMake package CorvaneSelfTest."
    DEPENDS "${CORVANE_DEB_SELFTEST} (= ${PROJECT_VERSION})" "libcorvane-dev (= ${PROJECT_VERSION})"
        "libcorvanewebpush-dev (= ${PROJECT_VERSION})")

# The command-line tools, from the install component tools.
set(corvaneToolsHeld)
set(corvaneToolsDepends)
if(TARGET corvane-loopback-distributor)
    list(APPEND corvaneToolsHeld "corvane-loopback-distributor, a UnifiedPush distributor for the
D-Bus session bus with its push endpoint on 127.0.0.1")
endif()
if(TARGET corvane-webpush)
    list(APPEND corvaneToolsHeld "corvane-webpush, a Web Push sender for the command line")
    list(APPEND corvaneToolsDepends "${corvaneThisWebPush}")
endif()
if(corvaneToolsHeld)
    list(JOIN corvaneToolsHeld ";\n" corvaneToolsText)
    corvane_deb_package(tools
        NAME corvane-tools
        SECTION net
        SUMMARY "${PROJECT_DESCRIPTION} - tools"
        DESCRIPTION "This package contains ${corvaneToolsText}."
        DEPENDS ${corvaneToolsDepends}
        SHLIBDEPS)
endif()

# The Java side of Android applications, the same for every architecture
# (src/android).
if(CORVANE_ANDROID_JAVA)
    corvane_deb_package(android
        NAME corvane-android
        SECTION java
        SUMMARY "${PROJECT_DESCRIPTION} - Java side for Android"
        DESCRIPTION "This package contains corvane-android.jar, the Java side of an Android
application that uses Corvane (org.quarn.corvane.Distributor and
MessageReceiver, speaking the UnifiedPush Android protocol to distributor
apps), corvane-android.aar (the same classes with their manifest entries and
keep rules, for an application's android/libs), its sources, and the
manifest entries an application adds by hand when it takes the jar."
        SUGGESTS libcorvane-dev)
    set(CPACK_DEBIAN_ANDROID_PACKAGE_ARCHITECTURE all)
endif()

# Debian's paths: the packages install under /usr, so the install rules must
# lay files out as Debian does (lib/<triplet> and the rest relative). cpack
# refuses another layout with one line (cmake/CorvaneCPackOptions.cmake).
set(CPACK_CORVANE_DEB_LAYOUT_PROBLEM "")
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
    set(CPACK_CORVANE_DEB_LAYOUT_PROBLEM "Debian packages need a multiarch build (CMAKE_LIBRARY_ARCHITECTURE is empty): build them on Debian")
else()
    foreach(pair IN ITEMS "LIBDIR=lib/${CMAKE_LIBRARY_ARCHITECTURE}" BINDIR=bin INCLUDEDIR=include DATADIR=share)
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 name)
        list(GET pair 1 debian)
        if(NOT CMAKE_INSTALL_${name} STREQUAL debian)
            set(CPACK_CORVANE_DEB_LAYOUT_PROBLEM "Debian packages need CMAKE_INSTALL_${name}=${debian}, this build has ${CMAKE_INSTALL_${name}}: configure a fresh build directory without CMAKE_INSTALL_${name}")
            break()
        endif()
    endforeach()
endif()

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_VENDOR "The Corvane Authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CORVANE_DEB_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CorvaneCPackOptions.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds libcorvane, which the QML plugin links, in the build
# tree; no dependency comes from there (the packages name it themselves).
get_target_property(corvaneLibraryDir corvane BINARY_DIR)
get_target_property(corvaneWebPushDir corvanewebpush BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${corvaneLibraryDir} ${corvaneWebPushDir})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
