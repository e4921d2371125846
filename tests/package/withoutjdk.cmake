# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Run by hidden.sh with every JDK and OpenSSL's development files hidden: a
# desktop consumer builds against the installed package through
# find_package(Corvane) and pkg-config, only the component JniHost asks for
# <jni.h>, and nothing asks for OpenSSL's headers or libcrypto.pc. Needs what
# consumer.cmake needs, JNI_HEADERS (where this build found <jni.h>) and
# OPENSSL_HEADERS (where it found <openssl/...>) to be sure that they are out
# of sight.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
include(${SOURCE_DIR}/consumer.cmake)

file(GLOB_RECURSE jniHeaders /usr/lib/jvm/jni.h)
if(EXISTS ${JNI_HEADERS}/jni.h OR jniHeaders)
    message(FATAL_ERROR "the JDK is still visible: ${JNI_HEADERS}/jni.h ${jniHeaders}")
endif()
unset(ENV{JAVA_HOME})
execute_process(COMMAND pkg-config --exists libcrypto RESULT_VARIABLE libcryptoMissing)
if(EXISTS ${OPENSSL_HEADERS}/openssl/evp.h OR NOT libcryptoMissing)
    message(FATAL_ERROR "OpenSSL's development files are still visible: ${OPENSSL_HEADERS}/openssl, libcrypto.pc")
endif()

corvane_install_fresh(${WORK})
corvane_check_consumer(${WORK}/prefix ${WORK} WITHOUT_JDK)
