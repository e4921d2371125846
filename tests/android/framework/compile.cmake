# SPDX-FileCopyrightText: 2026 The Corvane Authors
# SPDX-License-Identifier: Apache-2.0

# Compiles the Java side against one API level's framework jar, as an
# application's build would, without the project's stand-in:
#   cmake -DJAVAC=... -DLEVEL=N -DFRAMEWORK=android-N.jar -DSIDE_JAR=corvane-android.jar
#         -DSOURCES=a.java;b.java -DOUTPUT=dir -P compile.cmake
# An ApiNN class of a level above N is left out and read from SIDE_JAR.
set(compiled)
set(fromJar)
foreach(source IN LISTS SOURCES)
    get_filename_component(name ${source} NAME_WE)
    if(name MATCHES "^Api([0-9]+)$" AND CMAKE_MATCH_1 GREATER LEVEL)
        list(APPEND fromJar ${name})
    else()
        list(APPEND compiled ${source})
    endif()
endforeach()
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
# -classfile: the jars' class files name annotation classes they do not hold.
execute_process(COMMAND ${JAVAC} --release 8 -Xlint:all,-classfile,-options -Werror
                        -cp ${FRAMEWORK}:${SIDE_JAR} -implicit:none -d ${OUTPUT} ${compiled}
                RESULT_VARIABLE failed)
list(LENGTH compiled count)
if(failed)
    message(FATAL_ERROR "The Java side does not compile against API ${LEVEL}")
endif()
message("Compiled ${count} sources against API ${LEVEL}; taken as built: ${fromJar}")
