// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jnienvironment_p.h"

#include <QtCore/QByteArray>

#if defined(Q_OS_ANDROID)
#include <QtCore/QCoreApplication>
#include <QtCore/QJniEnvironment>
#include <QtCore/QJniObject>
#else
#include "jnihost_p.h"
#endif

#include <atomic>

namespace Corvane {

// Gets from a recorded VM to what the other JNI code needs on whatever thread it runs: an
// environment, classes, the application context and strings in both directions. environment()
// builds on javaVM() and attaches the thread when needed. setClassLoaderFrom() has to run before
// findClass() can go through the application's loader; until then findClass() falls back to plain
// FindClass. The VM, the loader and its method id are shared by the whole process, while the
// attachment record belongs to one thread.
QString jstringToQString(JNIEnv *env, jstring string)
{
    if (!string)
        return QString();
    const Jni::StringChars chars(env, string);
    if (!chars.data())
        return QString();
    return QString(reinterpret_cast<const QChar *>(chars.data()), chars.length());
}

namespace Jni {

namespace {

std::atomic<JavaVM *> recordedVM{nullptr};
// Set together with loadClassMethod, so a loader that is not null implies a usable method id.
jobject classLoader = nullptr;      // global reference
jmethodID loadClassMethod = nullptr;

// Detaches, when the thread ends, a thread that environment() attached.
struct ThreadAttachment
{
    // Stays null on a thread that was attached already, so threads started by Java are never
    // detached here.
    JavaVM *vm = nullptr;
    ~ThreadAttachment()
    {
        if (vm)
            vm->DetachCurrentThread();
    }
};
thread_local ThreadAttachment threadAttachment;

} // namespace

void setJavaVM(JavaVM *vm)
{
    recordedVM.store(vm, std::memory_order_release);
}

JavaVM *javaVM()
{
    JavaVM *vm = recordedVM.load(std::memory_order_acquire);
#if defined(Q_OS_ANDROID)
    // QtCore's own JNI_OnLoad keeps the VM: a library that the dynamic
    // linker loaded as a dependency of the application's never had its own.
    if (!vm) {
        vm = QJniEnvironment::javaVM();
        if (vm)
            setJavaVM(vm);
    }
#endif
    return vm;
}

JNIEnv *environment()
{
    JavaVM *vm = javaVM();
    if (!vm)
        return nullptr;
    JNIEnv *env = nullptr;
    // GetEnv only asks and does not attach, so a detached thread is told apart from a real failure
    // such as an unsupported version.
    const jint result = vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4);
    if (result == JNI_OK)
        return env;
    if (result != JNI_EDETACHED)
        return nullptr;
    if (vm->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) != JNI_OK)
        return nullptr;
    threadAttachment.vm = vm;
    return env;
}

void setClassLoaderFrom(JNIEnv *env, jclass applicationClass)
{
    // The class of a jclass is java.lang.Class, which is where getClassLoader is declared.
    const LocalRef<jclass> classClass(env, env->GetObjectClass(applicationClass));
    const jmethodID getClassLoader =
        env->GetMethodID(classClass.get(), "getClassLoader", "()Ljava/lang/ClassLoader;");
    if (!getClassLoader) {
        env->ExceptionClear();
        return;
    }
    const LocalRef<jobject> loader(env, env->CallObjectMethod(applicationClass, getClassLoader));
    if (env->ExceptionCheck() || !loader) {
        // The boot loader shows as null: FindClass serves just as well then.
        env->ExceptionClear();
        return;
    }
    const LocalRef<jclass> loaderClass(env, env->GetObjectClass(loader.get()));
    const jmethodID loadClass = env->GetMethodID(loaderClass.get(), "loadClass",
                                                 "(Ljava/lang/String;)Ljava/lang/Class;");
    if (!loadClass) {
        env->ExceptionClear();
        return;
    }
    // Replaced only once the new loader and its method are both known: each early return above
    // keeps the previous pair working.
    if (classLoader)
        env->DeleteGlobalRef(classLoader);
    classLoader = env->NewGlobalRef(loader.get());
    loadClassMethod = loadClass;
}

LocalRef<jclass> findClass(JNIEnv *env, const char *className)
{
    QByteArray name(className);
    if (classLoader) {
        // loadClass takes dotted names, FindClass slashes: "org/quarn/corvane/Relay" becomes
        // "org.quarn.corvane.Relay" here.
        name.replace('/', '.');
        const LocalRef<jstring> javaName(env, env->NewStringUTF(name.constData()));
        if (!javaName) {
            env->ExceptionClear();
            return {};
        }
        LocalRef<jclass> found(env, static_cast<jclass>(env->CallObjectMethod(
                                         classLoader, loadClassMethod, javaName.get())));
        if (env->ExceptionCheck()) {
            env->ExceptionClear(); // ClassNotFoundException: a missing class
            return {};
        }
        return found;
    }
    name.replace('.', '/');
    LocalRef<jclass> found(env, env->FindClass(name.constData()));
    if (!found)
        env->ExceptionClear();
    return found;
}

bool checkAndClearExceptions(JNIEnv *env)
{
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

LocalRef<jobject> applicationContext(JNIEnv *env)
{
#if defined(Q_OS_ANDROID) && QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // From Qt 6.7 the context is an object that owns its reference: it is
    // kept until the local reference is made.
    const QJniObject held = QNativeInterface::QAndroidApplication::context();
    return LocalRef<jobject>(env, held.isValid() ? env->NewLocalRef(held.object()) : nullptr);
#else
#if defined(Q_OS_ANDROID)
    const jobject context = QNativeInterface::QAndroidApplication::context();
#else
    const jobject context = hostApplicationContext();
#endif
    // LocalRef ends with DeleteLocalRef, so it must own a fresh local reference and not the
    // context itself, which off Android is the host's global reference.
    return LocalRef<jobject>(env, context ? env->NewLocalRef(context) : nullptr);
#endif
}

LocalRef<jstring> fromString(JNIEnv *env, const QString &text)
{
    // The length is passed explicitly, so embedded null characters survive. When NewString fails
    // the result is null and the exception is still pending: the caller has to clear it, as
    // attach() does.
    return LocalRef<jstring>(
        env, env->NewString(reinterpret_cast<const jchar *>(text.utf16()), text.size()));
}

} // namespace Jni
} // namespace Corvane
