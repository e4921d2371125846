// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_JNIENVIRONMENT_P_H
#define CORVANE_JNIENVIRONMENT_P_H

#include "localref_p.h"

#include <QtCore/QString>

#include <jni.h>

namespace Corvane {

// A Java string as a QString, read as UTF-16 so that every character arrives
// unchanged (modified UTF-8 is not UTF-8). A null reference gives a null QString.
QString jstringToQString(JNIEnv *env, jstring string);

namespace Jni {

// Recorded by JNI_OnLoad or JniHost::setJavaVM (on Android, Qt's when
// neither ran); null in a process without a Java VM.
void setJavaVM(JavaVM *vm);
JavaVM *javaVM();

// Binds the natives of the Java side once, through the class loader of the
// application context, where JNI_OnLoad did not; false while that fails.
bool ensureNativesBound();

// The calling thread's environment, attaching the thread to the VM if it is
// not attached yet (it is detached again when the thread ends). Null without a VM.
JNIEnv *environment();

// Class lookups go through the class loader of the library's own Java classes:
// on a thread that Java did not start, FindClass sees only system classes.
void setClassLoaderFrom(JNIEnv *env, jclass applicationClass);

// Finds a class by name in dotted or slash form; null, with no exception
// pending, when it cannot be found.
LocalRef<jclass> findClass(JNIEnv *env, const char *className);

// Reports a pending Java exception to the log in verbose form and clears it.
// Returns whether there was one.
bool checkAndClearExceptions(JNIEnv *env);

// The application context handed to the Java side, taken anew for each call.
LocalRef<jobject> applicationContext(JNIEnv *env);

// A Java string with the UTF-16 contents of text; empty, never null, for a null QString.
LocalRef<jstring> fromString(JNIEnv *env, const QString &text);

} // namespace Jni
} // namespace Corvane

#endif
