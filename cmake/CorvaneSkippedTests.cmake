# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# corvane_add_test_needing(<name> NEEDS <variable>... REASON <text>
#     COMMAND <command>...)
#
# Registers the test <name> where every NEEDS variable is true (a program
# found, a condition met). Where one is false it registers a test of that
# name that only prints "SKIP: <text>", which ctest reports as skipped,
# never as passed, and configure lists it with its reason: a build without
# a maintainer's tools (reuse, lintian, aapt, Doxygen, ...) passes, and says
# what it did not check.
function(corvane_add_test_needing name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "REASON" "NEEDS;COMMAND")
    if(NOT ARG_NEEDS OR NOT ARG_REASON OR NOT ARG_COMMAND OR ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "corvane_add_test_needing(${name}) needs NEEDS, REASON and COMMAND")
    endif()
    set(met TRUE)
    foreach(variable IN LISTS ARG_NEEDS)
        if(NOT ${variable})
            set(met FALSE)
        endif()
    endforeach()
    if(met)
        add_test(NAME ${name} COMMAND ${ARG_COMMAND})
        return()
    endif()
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "SKIP: ${ARG_REASON}")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^SKIP: ")
    set_property(GLOBAL APPEND PROPERTY CORVANE_SKIPPED_TESTS "${name}: ${ARG_REASON}")
endfunction()
