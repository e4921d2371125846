# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# corvane_changelog_version(<out> <CHANGELOG.md>): the version of the newest
# entry, the first heading "## MAJOR.MINOR.PATCH ...".
function(corvane_changelog_version out changelog)
    file(STRINGS ${changelog} headings REGEX "^## ")
    list(GET headings 0 newest)
    if(NOT newest MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+)( |$)")
        message(FATAL_ERROR "the newest entry of ${changelog} names no version: ${newest}")
    endif()
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
