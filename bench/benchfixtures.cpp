// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "benchfixtures.h"

#include "javacontext.h"
#include "javaexception.h"
#include "javastring.h"
#include "javavm.h"
#include "messageencryption_p.h"

#include <Corvane/jnihost.h>

#include <QtCore/QStringList>

namespace Corvane::Bench {

// Supplies what the benchmarks share: predictable content, pools of encrypted messages, a Java VM
// started at most once, and the reporting of allocation counts. The VM's outcome lives in one
// function-local static that ensureJvm() fills on its first call and the two jvm getters only
// read, so they give an empty string and false until it has succeeded. AllocationCounters takes
// its snapshot when constructed and subtracts it in report(), so it belongs right before the timed
// loop, on the same thread.
QByteArray makeContent(int size)
{
    QByteArray content(size, Qt::Uninitialized);
    // Each byte is written, as the buffer starts uninitialised. The alphabet repeats after 26:
    // index 26 is 'a' again, and 100 bytes end in 'v'.
    for (int i = 0; i < size; ++i)
        content[i] = char('a' + i % 26);
    return content;
}

QList<QByteArray> encryptPool(const QByteArray &content, const QByteArray &publicKey,
                              const QByteArray &authSecret)
{
    QList<QByteArray> pool;
    for (int i = 0; i < PoolSize; ++i) {
        const QByteArray message = Corvane::MessageEncryption::encrypt(content, publicKey, authSecret);
        // All or nothing: one failed encryption discards the messages made so far, so callers need
        // only test for an empty list.
        if (message.isEmpty())
            return {};
        pool.append(message);
    }
    return pool;
}

namespace {

struct JvmState
{
    bool tried = false;
    bool running = false;
    QString error;
    QString description;
    bool copiesElements = false;
    Testing::JavaGlobalRef context;
};

JvmState &jvmState()
{
    static JvmState state;
    return state;
}

QString systemProperty(JNIEnv *env, const char *name)
{
    const Testing::JavaLocalRef<jclass> system(env, env->FindClass("java/lang/System"));
    const jmethodID getProperty = env->GetStaticMethodID(
            system.get(), "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    const Testing::JavaLocalRef<jstring> key(env, env->NewStringUTF(name));
    const Testing::JavaLocalRef<jstring> value(
            env, static_cast<jstring>(env->CallStaticObjectMethod(system.get(), getProperty, key.get())));
    // A Java exception left pending would make most further JNI calls illegal.
    Testing::takeJavaException(env);
    return Testing::fromJavaString(env, value.get());
}

} // namespace

bool ensureJvm(QString *error)
{
    JvmState &state = jvmState();
    if (!state.tried) {
        // Set before the attempt, so a failure is remembered too and no second start is tried.
        state.tried = true;
        Testing::JavaVirtualMachine::Options options;
        // Empty parts are dropped: "a.jar::b.jar" gives two entries.
        options.classPath =
                QString::fromLocal8Bit(CORVANE_BENCH_CLASSPATH).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // Production runs without -Xcheck:jni, and so does the measurement.
        options.checkJni = false;
        options.extraOptions = {QStringLiteral("-XX:-UsePerfData"), QStringLiteral("-XX:+ErrorFileToStderr")};
        if (!Testing::JavaVirtualMachine::start(options, &state.error)) {
            state.error = QStringLiteral("Cannot start the Java VM: ") + state.error;
        } else if (!Testing::JavaVirtualMachine::loadLibrary(QString::fromLocal8Bit(CORVANE_LIBRARY_PATH),
                                                             &state.error)) {
            state.error = QStringLiteral("Cannot load libcorvane: ") + state.error;
        } else {
            // Reached only with the VM up and the library loaded; the state holds a global
            // reference because a local one would not outlive its JNI frame.
            state.context = Testing::createContext(QStringLiteral("corvane-bench"));
            JniHost::setApplicationContext(state.context.get());
            JNIEnv *env = Testing::JavaVirtualMachine::env();
            state.description = systemProperty(env, "java.vm.name") + QLatin1Char(' ')
                    + systemProperty(env, "java.version");
            const Testing::JavaLocalRef<jbyteArray> probe(env, env->NewByteArray(64));
            // Stays false if the array access fails and returns null.
            jboolean isCopy = JNI_FALSE;
            jbyte *elements = env->GetByteArrayElements(probe.get(), &isCopy);
            state.copiesElements = isCopy == JNI_TRUE;
            // JNI_ABORT releases the elements without copying them back, as nothing was changed.
            if (elements)
                env->ReleaseByteArrayElements(probe.get(), elements, JNI_ABORT);
            state.running = true;
        }
    }
    // Null is accepted; otherwise the stored text is handed out on later calls as well.
    if (error)
        *error = state.error;
    return state.running;
}

QString jvmDescription()
{
    return jvmState().description;
}

bool jvmCopiesByteArrayElements()
{
    return jvmState().copiesElements;
}

void AllocationCounters::report(benchmark::State &state, double items) const
{
    // Taken first, because adding the counters below allocates memory itself.
    const AllocationCount end = threadAllocations();
    // Guards the divisions. With 3000 calls over 1000 items, allocs/op is 3.
    if (items <= 0)
        return;
    state.counters["allocs/op"] = benchmark::Counter(double(end.calls - m_start.calls) / items);
    state.counters["alloc_B/op"] = benchmark::Counter(double(end.bytes - m_start.bytes) / items);
}

} // namespace Corvane::Bench
