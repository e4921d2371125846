# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# corvane_install_fresh(WORK): empties WORK and installs the build in
# BUILD_DIR into WORK/prefix, as `cmake --install` does for a user.
function(corvane_install_fresh work)
    file(REMOVE_RECURSE ${work})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${work}/prefix
        RESULT_VARIABLE result OUTPUT_QUIET)
    if(result)
        message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed")
    endif()
endfunction()
