// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// An in-process stand-in for the Java side, for fuzz_callbacks: a JavaVM and
// a JNIEnv whose function tables implement the few JNI functions the library
// calls, the application's Java classes (MessageReceiver, Distributor, a
// class loader) and checks of the JNI rules the library must keep. No Java VM
// is involved, so each input runs in microseconds and deterministically.

#ifndef CORVANE_FAKEJAVA_H
#define CORVANE_FAKEJAVA_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <jni.h>

#include <vector>

namespace Corvane::Fuzzing::FakeJava {

// How the Java side answers the library's calls from now on.
struct Script
{
    // selectDistributor: a null String, an empty one or a name, or it throws.
    enum class Selection { Name, Empty, Null, Throws };
    Selection selection = Selection::Name;
    bool constructorThrows = false;
    bool registerThrows = false;
    bool unregisterThrows = false;
    bool acknowledgeThrows = false;
};

// One call of the library on a Distributor object; null strings show as a
// null QString.
struct Call
{
    QString method;
    QStringList arguments;
    const void *distributor; // the Java object it was called on
};

// Loads the library into the stand-in, as System.load would: JNI_OnLoad runs
// and registers the four natives. Once per process.
void install();

Script &script();
std::vector<Call> &calls();

// Java objects the "Java side" hands to a native; they live until endInput().
jstring string(const QString &text);
jstring stringFromUtf16(const QByteArray &units); // any UTF-16, lone surrogates too
jbyteArray byteArray(const QByteArray &bytes);

// The registered natives, called as Java would call them: the local
// references the native makes are dropped when it returns, and it must not
// return with a Java exception pending.
void newEndpoint(jstring token, jstring endpoint);
void registrationFailed(jstring token, jstring reason);
void unregistered(jstring token);
void message(jstring token, jbyteArray bytes, jstring messageId);

// After a call into the library from the application's side: nothing left
// pending, no local reference kept, every string or array element given back.
void checkQuiet();

// At the end of an input, after every connector is gone: no global reference
// left on an object of this input; frees the input's objects.
void endInput();

// A Distributor object of the stand-in, for telling whose call a Call is.
bool isDistributor(const void *object);

} // namespace Corvane::Fuzzing::FakeJava

#endif
