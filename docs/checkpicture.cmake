# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Fails when the committed connector-states.svg is not what Graphviz renders
# from connector-states.dot now.
cmake_minimum_required(VERSION 3.21)
if(NOT DOT OR NOT EXISTS "${DOT}")
    message(FATAL_ERROR "Graphviz's dot was not found: install graphviz")
endif()
execute_process(COMMAND ${DOT} -Tsvg ${SOURCE} -o ${FRESH} RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "dot could not render ${SOURCE}")
endif()
file(READ ${COMMITTED} committed)
file(READ ${FRESH} fresh)
if(NOT committed STREQUAL fresh)
    message(FATAL_ERROR "docs/connector-states.svg differs from a fresh render of "
        "docs/connector-states.dot; run: cmake --build <build> --target update-state-picture")
endif()
