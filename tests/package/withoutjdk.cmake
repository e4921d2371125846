# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Run by hidden.sh with every JDK hidden: a desktop consumer builds against
# the installed package through find_package(Corvane) and pkg-config, and
# only the component JniHost asks for <jni.h>. Needs what consumer.cmake
# needs, and JNI_HEADERS (where this build found <jni.h>) to be sure that
# the JDK is out of sight.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
include(${SOURCE_DIR}/consumer.cmake)

file(GLOB_RECURSE jniHeaders /usr/lib/jvm/jni.h)
if(EXISTS ${JNI_HEADERS}/jni.h OR jniHeaders)
    message(FATAL_ERROR "the JDK is still visible: ${JNI_HEADERS}/jni.h ${jniHeaders}")
endif()
unset(ENV{JAVA_HOME})

corvane_install_fresh(${WORK})
corvane_check_consumer(${WORK}/prefix ${WORK} WITHOUT_JDK)
