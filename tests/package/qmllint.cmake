# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# qmllint, as an editor runs it, against the installed QML module: a file
# that uses PushRegistration's types, properties, enum values, signals and
# methods gets no warning, and a misspelt property is named, which qmllint
# does only for a type it has resolved. Needs BUILD_DIR, QMLLINT, SOURCE_DIR
# and WORK.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
corvane_install_fresh(${WORK})
file(GLOB_RECURSE qmldir ${WORK}/prefix/qmldir)
list(FILTER qmldir INCLUDE REGEX "/qt6/qml/Corvane/qmldir$")
if(NOT qmldir)
    message(FATAL_ERROR "no QML module Corvane installed under ${WORK}/prefix")
endif()
get_filename_component(importPath ${qmldir} DIRECTORY)
get_filename_component(importPath ${importPath} DIRECTORY)

execute_process(COMMAND ${QMLLINT} -I ${importPath} ${SOURCE_DIR}/qml/UsesPushRegistration.qml
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result OR output MATCHES "Warning")
    message(FATAL_ERROR "qmllint does not resolve the module's types:\n${output}")
endif()

execute_process(COMMAND ${QMLLINT} -I ${importPath} ${SOURCE_DIR}/qml/MisspeltProperty.qml
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result OR NOT output MATCHES "Property \"endpointz\" not found on type \"PushRegistration\"")
    message(FATAL_ERROR "qmllint must name the property PushRegistration lacks:\n${output}")
endif()
