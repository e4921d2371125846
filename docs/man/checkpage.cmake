# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Formats one manual page with every warning groff has (-ww), then as man
# shows it; any warning fails, and so does a missing section.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${GROFF} -man -ww -z -Tutf8 ${PAGE}
    RESULT_VARIABLE result ERROR_VARIABLE warnings)
if(result OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${PAGE} does not format cleanly:\n${warnings}")
endif()
# man drops the formatter's warnings unless told to keep them.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_STDERR=1
        ${MAN} --warnings -l ${PAGE}
    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
if(result OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man does not show ${PAGE} cleanly:\n${warnings}")
endif()
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT)
    if(NOT text MATCHES "\n${section}\n")
        message(FATAL_ERROR "${PAGE} lacks the section ${section}:\n${text}")
    endif()
endforeach()
message(STATUS "${PAGE} formats without a warning")
