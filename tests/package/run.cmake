# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Installs the library into a fresh prefix and checks it as a consumer meets
# it (consumer.cmake).
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
include(${SOURCE_DIR}/consumer.cmake)

corvane_install_fresh(${WORK})
corvane_check_consumer(${WORK}/prefix ${WORK})
