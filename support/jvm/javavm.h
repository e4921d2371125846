// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <jni.h>

#include <QString>
#include <QStringList>

namespace Corvane::Testing {

// The one Java VM of a test process, created in-process through the
// invocation API.
class JavaVirtualMachine
{
public:
    struct Options
    {
        QStringList classPath;
        QStringList extraOptions;
        bool checkJni = true;
        // Where System.loadLibrary looks; the build's library directory when empty.
        QString libraryDirectory;
    };

    // Once per process; HotSpot cannot create a second VM, even after
    // destroying the first. The VM finds libcorvane by name in the build
    // tree (java.library.path) and takes further options from the
    // environment variable CORVANE_JVM_OPTIONS, separated by spaces.
    static bool start(const Options &options, QString *error = nullptr);
    static JavaVM *vm();
    // The calling thread's env. A thread that is not attached yet is attached
    // as a daemon and detached again when it ends. Null before start().
    static JNIEnv *env();
    // System.load() from a class of the application class loader, so the VM
    // runs the library's JNI_OnLoad in that loader's context.
    static bool loadLibrary(const QString &path, QString *error = nullptr);

    // Everything the VM itself printed (not System.out/err) since start().
    static QString output();
    // The -Xcheck:jni warnings among it, each with the stack HotSpot printed.
    static QString jniWarnings();
    static QString takeJniWarnings();
    static void clearJniWarnings();
};

} // namespace Corvane::Testing
