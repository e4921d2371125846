// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "javavm.h"

#include "javaexception.h"
#include "javaref.h"
#include "javastring.h"
#include "jvmoutputcapture.h"

#include <QByteArray>
#include <QList>

#include <atomic>

namespace Corvane::Testing {

namespace {

// Creates the process's single Java VM, hands out a JNI environment for the calling thread and
// loads a native library through a Java helper class. start() publishes the VM pointer only once
// creation has succeeded; env() and loadLibrary() work from that pointer, so before then they give
// null or an error. A thread that env() attaches gets a thread-local object that detaches it when
// it ends. What the VM prints is held by JvmOutputCapture, to which the output and warning
// accessors forward.
constexpr jint jniVersion = JNI_VERSION_1_8;

std::atomic<JavaVM *> theVm{nullptr};
// Set by the first attempt to start, even one that fails, and never reset, so a failed start
// cannot be retried. Whether a VM is running is told by theVm, not by this flag.
std::atomic<bool> started{false};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Detaches, at thread exit, a thread that env() attached.
struct ThreadAttachment
{
    // Stays null on a thread that was attached by other means, such as the one that created the
    // VM, so that thread is not detached here.
    JavaVM *vm = nullptr;
    ~ThreadAttachment()
    {
        if (vm)
            vm->DetachCurrentThread();
    }
};
thread_local ThreadAttachment threadAttachment;

} // namespace

bool JavaVirtualMachine::start(const Options &options, QString *error)
{
    if (started.exchange(true)) {
        setError(error, QStringLiteral("The Java VM can be started only once per process"));
        return false;
    }

    QList<QByteArray> optionStrings;
    optionStrings.append("-Djava.class.path=" + options.classPath.join(QLatin1Char(':')).toLocal8Bit());
    // The Java side loads the library by name, as on Android.
    optionStrings.append("-Djava.library.path="
                         + (options.libraryDirectory.isEmpty() ? QByteArray(CORVANE_LIBRARY_DIRECTORY)
                                                               : options.libraryDirectory.toLocal8Bit()));
    if (options.checkJni)
        optionStrings.append("-Xcheck:jni");
    for (const QString &option : options.extraOptions)
        optionStrings.append(option.toLocal8Bit());
    // How ctest runs one test executable in VMs that differ (the simulated
    // Android version, -Dcorvane.android.sdk=33).
    for (const QByteArray &option : qgetenv("CORVANE_JVM_OPTIONS").split(' ')) {
        // Splitting on single spaces leaves empty entries: "a  b" gives "a", "" and "b", and an
        // unset variable gives one empty entry. With ignoreUnrecognized off, an empty option could
        // make the VM refuse to start.
        if (!option.isEmpty())
            optionStrings.append(option);
    }

    // The hook goes first so that complaints about later options are captured.
    static char vfprintfName[] = "vfprintf";
    QList<JavaVMOption> vmOptions = {
        JavaVMOption{vfprintfName, reinterpret_cast<void *>(&JvmOutputCapture::vfprintfHook)}};
    // Each JavaVMOption only points into a buffer of optionStrings, so that list must stay alive
    // and unchanged until JNI_CreateJavaVM has returned.
    for (QByteArray &option : optionStrings)
        vmOptions.append(JavaVMOption{option.data(), nullptr});

    JavaVMInitArgs initArgs{};
    initArgs.version = jniVersion;
    initArgs.nOptions = jint(vmOptions.size());
    initArgs.options = vmOptions.data();
    // A mistyped option makes creation fail, with the VM's complaint in the error text, instead of
    // being dropped silently.
    initArgs.ignoreUnrecognized = JNI_FALSE;

    JavaVM *vm = nullptr;
    JNIEnv *env = nullptr;
    const jint result = JNI_CreateJavaVM(&vm, reinterpret_cast<void **>(&env), &initArgs);
    if (result != JNI_OK) {
        setError(error, QStringLiteral("JNI_CreateJavaVM failed with %1: %2").arg(result).arg(output().trimmed()));
        return false;
    }
    theVm = vm;
    return true;
}

JavaVM *JavaVirtualMachine::vm()
{
    return theVm;
}

JNIEnv *JavaVirtualMachine::env()
{
    JavaVM *vm = theVm;
    if (!vm)
        return nullptr;
    void *env = nullptr;
    const jint state = vm->GetEnv(&env, jniVersion);
    if (state == JNI_OK)
        return static_cast<JNIEnv *>(env);
    // Only a detached thread is attached; another state, such as an unsupported JNI version, gives
    // null. As a daemon, the thread would not hold up a DestroyJavaVM call.
    if (state != JNI_EDETACHED || vm->AttachCurrentThreadAsDaemon(&env, nullptr) != JNI_OK)
        return nullptr;
    threadAttachment.vm = vm;
    return static_cast<JNIEnv *>(env);
}

bool JavaVirtualMachine::loadLibrary(const QString &path, QString *error)
{
    JNIEnv *env = JavaVirtualMachine::env();
    if (!env) {
        setError(error, QStringLiteral("The Java VM is not running"));
        return false;
    }
    // Called from a native thread with no Java frames, FindClass searches the
    // system (application) class loader.
    const JavaLocalRef<jclass> loader(env, env->FindClass("org/quarn/corvane/testing/Loader"));
    // When FindClass fails, its exception is still pending and the method lookup must not run;
    // takeJavaException() below then reports whichever of the two steps failed.
    const jmethodID load = loader ? env->GetStaticMethodID(loader.get(), "load", "(Ljava/lang/String;)V") : nullptr;
    if (!load) {
        setError(error, takeJavaException(env));
        return false;
    }
    const JavaLocalRef<jstring> javaPath = toJavaString(env, path);
    // If the string conversion threw, the call is skipped and that exception becomes the reported
    // error.
    if (!env->ExceptionCheck())
        env->CallStaticVoidMethod(loader.get(), load, javaPath.get());
    const QString thrown = takeJavaException(env);
    // On success this sets *error to a null string, clearing text from an earlier call.
    setError(error, thrown);
    return thrown.isNull();
}

QString JavaVirtualMachine::output()
{
    return JvmOutputCapture::output();
}

QString JavaVirtualMachine::jniWarnings()
{
    return JvmOutputCapture::jniWarnings();
}

QString JavaVirtualMachine::takeJniWarnings()
{
    return JvmOutputCapture::takeJniWarnings();
}

void JavaVirtualMachine::clearJniWarnings()
{
    JvmOutputCapture::clearJniWarnings();
}

} // namespace Corvane::Testing
