// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_JNIHOST_H
#define CORVANE_JNIHOST_H

#include <Corvane/corvane_export.h>

#include <jni.h>

namespace Corvane {

/*!
    \class Corvane::JniHost
    \brief Settings for a process that hosts a Java VM itself, such as a desktop
    program that embeds one. On Android, the application context comes from Qt.

    The header includes \c <jni.h>. The installed package provides its include
    directories (\c find_package(Corvane) and \c pkg-config \c corvane) and
    links no Java library: libjvm belongs to the VM that loads the application.
    Built only with the JNI road (\c CORVANE_JNI).
*/
class CORVANE_EXPORT JniHost
{
public:
    /*! Sets the object passed as application context to the Java side (a
        global reference is kept; null clears it). The library must have been
        loaded into the VM first. Returns false when no VM is known. */
    static bool setApplicationContext(jobject context);

    /*! Hands over the Java VM of a process that links the library but never
        loaded it through Java (\c System.load or \c System.loadLibrary), so
        that its \c JNI_OnLoad never ran. The natives of the Java side are
        then bound when the first connector is made, through the class loader
        of the application context given to setApplicationContext(). Returns
        false for a null VM, or one that gives this thread no environment; a
        VM known already (from \c JNI_OnLoad or an earlier call) stays, and
        another one is refused. Not needed on Android, where the VM comes
        from Qt. */
    static bool setJavaVM(JavaVM *vm);

    //! Not constructible: the class only groups static settings.
    JniHost() = delete;
};

} // namespace Corvane

#endif
