# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# corvane_check_consumer(PREFIX WORK [WITHOUT_JDK]): checks an installed
# Corvane under PREFIX as an application developer meets it. The installed
# headers must be the library's list (PUBLIC_HEADERS, comma-separated, plus
# the export header), each compiling alone in a translation unit of its own;
# the consumer in consumer/ is built once through find_package(Corvane) and
# once with `pkg-config --cflags --libs corvane`, and each build must print
# expected.txt. <Corvane/jnihost.h> is compiled through the component JniHost
# and corvane-jnihost.pc; WITHOUT_JDK (no JDK on the machine) leaves it out
# and checks instead that asking for JniHost fails and says why. Needs
# SOURCE_DIR, CXX_COMPILER and PUBLIC_HEADERS.

function(corvane_check_consumer prefix work)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "WITHOUT_JDK" "" "")
    file(GLOB installed RELATIVE ${prefix}/include/Corvane ${prefix}/include/Corvane/*)
    string(REPLACE "," ";" expected "${PUBLIC_HEADERS}")
    list(APPEND expected corvane_export.h)
    list(SORT installed)
    list(SORT expected)
    if(NOT installed STREQUAL expected)
        message(FATAL_ERROR "installed headers: ${installed}\nexpected: ${expected}")
    endif()

    # A plain consumer of the receiving library never needs the sending one.
    file(GLOB corvanePackageFiles ${prefix}/lib/cmake/Corvane/*.cmake ${prefix}/lib/*/cmake/Corvane/*.cmake)
    if(NOT corvanePackageFiles)
        message(FATAL_ERROR "no CMake package Corvane installed under ${prefix}")
    endif()
    foreach(file IN LISTS corvanePackageFiles)
        file(READ ${file} content)
        if(content MATCHES "CorvaneWebPush|PushSelfTest|corvanewebpush|corvaneselftest")
            message(FATAL_ERROR "${file} names the sending side")
        endif()
    endforeach()

    # One translation unit per header, including it twice: each must compile
    # on its own and keep its include guard.
    set(headerSources)
    set(jniHostSources)
    foreach(header IN LISTS installed)
        string(MAKE_C_IDENTIFIER ${header} name)
        set(source ${work}/headers/${name}.cpp)
        file(WRITE ${source} "#include <Corvane/${header}>\n#include <Corvane/${header}>\n")
        if(header STREQUAL "jnihost.h")
            list(APPEND jniHostSources ${source})
        else()
            list(APPEND headerSources ${source})
        endif()
    endforeach()

    file(GLOB pcFile ${prefix}/lib/pkgconfig/corvane.pc ${prefix}/lib/*/pkgconfig/corvane.pc)
    if(NOT pcFile)
        message(FATAL_ERROR "no corvane.pc installed under ${prefix}")
    endif()
    get_filename_component(pcDir ${pcFile} DIRECTORY)
    set(ENV{PKG_CONFIG_PATH} ${pcDir})

    if(ARG_WITHOUT_JDK AND jniHostSources)
        execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${work}/jnihost
                -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                "-DCORVANE_JNIHOST_SOURCES=${jniHostSources}"
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result OR NOT output MATCHES "component JniHost needs the JDK's <jni.h>")
            message(FATAL_ERROR "without a JDK, asking for the component JniHost must fail and say why:\n${output}")
        endif()
        set(jniHostSources)
    endif()

    # Through find_package(Corvane).
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${work}/cmake
            -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            "-DCORVANE_HEADER_SOURCES=${headerSources}"
            "-DCORVANE_JNIHOST_SOURCES=${jniHostSources}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result)
        message(FATAL_ERROR "configuring the consumer failed:\n${output}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${work}/cmake
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result)
        message(FATAL_ERROR "building the consumer with find_package failed:\n${output}")
    endif()
    corvane_run_consumer(${work}/cmake/consumer "find_package")

    # The self-test through find_package(CorvaneSelfTest), on both libraries.
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/selftestconsumer -B ${work}/selftest
            -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result)
        message(FATAL_ERROR "configuring the self-test consumer failed:\n${output}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${work}/selftest
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result)
        message(FATAL_ERROR "building the self-test consumer failed:\n${output}")
    endif()
    # A program's run path does not reach its libraries' own dependencies:
    # the installed prefix, unlike /usr/lib, must be named for the sending library.
    file(GLOB selfTestLibrary ${prefix}/lib/libcorvaneselftest.so ${prefix}/lib/*/libcorvaneselftest.so)
    get_filename_component(selfTestLibDir "${selfTestLibrary}" DIRECTORY)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${selfTestLibDir} ${work}/selftest/selftestconsumer
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    file(READ ${SOURCE_DIR}/expected-selftest.txt expected)
    if(result OR NOT output STREQUAL expected)
        message(FATAL_ERROR "the self-test consumer printed:\n${output}${errors}\nexpected:\n${expected}")
    endif()

    # Through pkg-config, with the compiler alone. Qt asks for -fPIC.
    set(modules corvane)
    if(jniHostSources)
        set(modules corvane-jnihost)
    endif()
    execute_process(COMMAND pkg-config --cflags --libs ${modules}
        RESULT_VARIABLE result OUTPUT_VARIABLE flags ERROR_VARIABLE errors
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(result)
        message(FATAL_ERROR "pkg-config --cflags --libs ${modules} failed:\n${errors}")
    endif()
    execute_process(COMMAND pkg-config --cflags corvane OUTPUT_VARIABLE plainFlags)
    if(plainFlags MATCHES "/jvm/")
        message(FATAL_ERROR "corvane.pc must not need a JDK: pkg-config --cflags corvane gives ${plainFlags}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    separate_arguments(ldflags UNIX_COMMAND "$ENV{LDFLAGS}")
    get_filename_component(libDir ${pcDir} DIRECTORY)
    execute_process(COMMAND ${CXX_COMPILER} -std=c++17 -fPIC
            ${SOURCE_DIR}/consumer/main.cpp ${headerSources} ${jniHostSources} ${flags} ${ldflags}
            -Wl,-rpath,${libDir} -o ${work}/consumer-pkgconfig
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result)
        message(FATAL_ERROR "building the consumer with pkg-config failed (flags: ${flags}):\n${output}")
    endif()
    corvane_run_consumer(${work}/consumer-pkgconfig "pkg-config")
endfunction()

function(corvane_run_consumer program how)
    execute_process(COMMAND ${program}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    file(READ ${SOURCE_DIR}/expected.txt expected)
    if(result OR NOT output STREQUAL expected)
        message(FATAL_ERROR "the consumer built with ${how} printed:\n${output}${errors}\nexpected:\n${expected}")
    endif()
endfunction()
