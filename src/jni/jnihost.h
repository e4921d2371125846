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

    //! Not constructible: the class only groups static settings.
    JniHost() = delete;
};

} // namespace Corvane

#endif
