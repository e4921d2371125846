# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE). Debian
# packages are made only from a build laid out as Debian lays out /usr. The
# reason is indented so that CMake prints it on one line.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_CORVANE_DEB_LAYOUT_PROBLEM)
    message(FATAL_ERROR "  ${CPACK_CORVANE_DEB_LAYOUT_PROBLEM}")
endif()
