# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Writes the reference documentation's main page: the README's section
# "Using the library", taken from README.md at each build so that the two
# never drift apart. Images under docs/ are found through Doxygen's
# IMAGE_PATH by their names.
cmake_minimum_required(VERSION 3.21)
file(READ ${README} readme)
string(FIND "${readme}" "\n## Using the library\n" begin)
if(begin EQUAL -1)
    message(FATAL_ERROR "README.md has no section \"## Using the library\"")
endif()
string(SUBSTRING "${readme}" ${begin} -1 section)
string(SUBSTRING "${section}" 1 -1 section)
string(FIND "${section}" "\n## " end)
if(NOT end EQUAL -1)
    string(SUBSTRING "${section}" 0 ${end} section)
endif()
string(REPLACE "](docs/" "](" section "${section}")
file(WRITE ${OUTPUT} "# Corvane\n\n${section}\n")
