// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Faults made on purpose, one per run, to show that the sanitizer stage sees
// them with the options and suppressions it runs with: a leak of memory the
// JNI lends to native code, a heap overflow and undefined behaviour, each in
// a process that hosts the Java VM as the tests do. Each case must fail.
#include "javavm.h"
#include "javaref.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <climits>
#include <cstdio>
#include <cstring>

using namespace Corvane::Testing;

namespace {

// Characters and elements taken from Java and never given back.
void jniLoanLeak(JNIEnv *env)
{
    for (int i = 0; i < 100; ++i) {
        const JavaLocalRef<jstring> string(env, env->NewStringUTF("never given back"));
        const jchar *chars = env->GetStringChars(string.get(), nullptr);
        const JavaLocalRef<jbyteArray> array(env, env->NewByteArray(77));
        jbyte *elements = env->GetByteArrayElements(array.get(), nullptr);
        if (!chars || !elements)
            std::abort();
    }
}

[[gnu::noinline]] void heapOverflow(JNIEnv *)
{
    volatile int size = 8; // not known at compile time: AddressSanitizer's case, not UBSan's
    volatile char *bytes = new char[size];
    bytes[size] = 1;
    delete[] bytes;
}

[[gnu::noinline]] void signedOverflow(JNIEnv *)
{
    volatile int value = INT_MAX;
    value = value + 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;

    JavaVirtualMachine::Options options;
    QString error;
    if (!JavaVirtualMachine::start(options, &error)) {
        std::fprintf(stderr, "cannot start the Java VM: %s\n", qPrintable(error));
        return 2;
    }
    JNIEnv *env = JavaVirtualMachine::env();
    const struct { const char *name; void (*fault)(JNIEnv *); } cases[] = {
        {"jniLoanLeak", jniLoanLeak},
        {"heapOverflow", heapOverflow},
        {"signedOverflow", signedOverflow},
    };
    for (const auto &entry : cases) {
        if (std::strcmp(argv[1], entry.name) == 0) {
            entry.fault(env);
            std::puts("fault made, nothing reported yet");
            return 0;
        }
    }
    return 2;
}
