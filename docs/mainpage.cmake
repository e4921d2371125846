# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Writes the reference documentation's main page from README.md's sections
# on using the library: "Using the library", "The Linux desktop road:
# UnifiedPush over D-Bus" (bus name, .service file, how the distributor is
# chosen) and "The loopback distributor", taken from README.md at each build
# so that the two never drift apart. Images under docs/ are found through
# Doxygen's IMAGE_PATH by their names. Each heading gets the anchor GitHub
# gives it, so README's links between these sections work on the page too;
# a link to a section left out becomes its text.
cmake_minimum_required(VERSION 3.21)
file(READ ${README} readme)

set(sections
    "Using the library"
    "The Linux desktop road: UnifiedPush over D-Bus"
    "The loopback distributor")
set(page "\n")
foreach(title IN LISTS sections)
    string(FIND "${readme}" "\n## ${title}\n" begin)
    if(begin EQUAL -1)
        message(FATAL_ERROR "README.md has no section \"## ${title}\"")
    endif()
    string(SUBSTRING "${readme}" ${begin} -1 section)
    string(SUBSTRING "${section}" 1 -1 section)
    string(FIND "${section}" "\n## " end)
    if(NOT end EQUAL -1)
        string(SUBSTRING "${section}" 0 ${end} section)
    endif()
    string(APPEND page "${section}\n")
endforeach()
string(REPLACE "](docs/" "](" page "${page}")

# Headings (## to ####, which no code block here starts a line with) with
# GitHub's anchors: lower case, without punctuation, spaces as hyphens.
string(REGEX MATCHALL "\n##+ [^\n]+" headings "${page}")
set(anchors)
foreach(heading IN LISTS headings)
    string(REGEX REPLACE "^\n#+ " "" anchor "${heading}")
    string(TOLOWER "${anchor}" anchor)
    string(REGEX REPLACE "[^a-z0-9 _-]" "" anchor "${anchor}")
    string(REPLACE " " "-" anchor "${anchor}")
    list(APPEND anchors ${anchor})
    string(REPLACE "${heading}\n" "${heading} {#${anchor}}\n" page "${page}")
endforeach()

string(REGEX MATCHALL "\\[[^]]*\\]\\(#[^)]*\\)" links "${page}")
foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(#([^)]*)\\)$" "\\2" anchor "${link}")
    if(NOT anchor IN_LIST anchors)
        string(REGEX REPLACE "^\\[([^]]*)\\].*" "\\1" text "${link}")
        string(REPLACE "${link}" "${text}" page "${page}")
    endif()
endforeach()
file(WRITE ${OUTPUT} "# Corvane\n\n${page}")
