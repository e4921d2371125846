// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jniobject_p.h"

#include "jnienvironment_p.h"

#include <cstring>
#include <utility>

namespace Corvane::Jni {

// Objects are built and called through JNI here, with failures reduced to an invalid object, a
// skipped call or an empty string. The constructor works with local references and takes the two
// global ones last, so each early return leaves m_object null, the state that callVoidMethod and
// release test first. Instance calls go through methodId, which fills a cache tied to m_class;
// moving hands over both references and the cache together.
Object::Object(const char *className, const char *signature, const jvalue *arguments)
{
    JNIEnv *env = environment();
    if (!env)
        return;
    const LocalRef<jclass> clazz = findClass(env, className);
    if (!clazz)
        return;
    const jmethodID constructor = env->GetMethodID(clazz.get(), "<init>", signature);
    if (!constructor) {
        env->ExceptionClear();
        return;
    }
    const LocalRef<jobject> object(env, env->NewObjectA(clazz.get(), constructor, arguments));
    if (checkAndClearExceptions(env) || !object)
        return;
    m_object = env->NewGlobalRef(object.get());
    m_class = static_cast<jclass>(env->NewGlobalRef(clazz.get()));
}

Object::Object(Object &&other) noexcept
    : m_object(std::exchange(other.m_object, nullptr))
    , m_class(std::exchange(other.m_class, nullptr))
    , m_methods(std::move(other.m_methods))
{
}

Object &Object::operator=(Object &&other) noexcept
{
    if (this != &other) {
        // The old references must go before the members are overwritten, or they would leak. The
        // source ends up null, so its destructor releases nothing.
        release();
        m_object = std::exchange(other.m_object, nullptr);
        m_class = std::exchange(other.m_class, nullptr);
        m_methods = std::move(other.m_methods);
    }
    return *this;
}

Object::~Object()
{
    release();
}

void Object::release()
{
    if (!m_object)
        return;
    if (JNIEnv *env = environment()) {
        env->DeleteGlobalRef(m_object);
        env->DeleteGlobalRef(m_class);
    }
    m_object = nullptr;
    m_class = nullptr;
    // The ids belong to the class just given up and must not be used with another one.
    m_methods.clear();
}

jmethodID Object::methodId(JNIEnv *env, const char *name, const char *signature) const
{
    for (const CachedMethod &method : m_methods) {
        if (std::strcmp(method.name, name) == 0 && std::strcmp(method.signature, signature) == 0)
            return method.id;
    }
    const jmethodID id = env->GetMethodID(m_class, name, signature);
    if (!id)
        env->ExceptionClear(); // NoSuchMethodError: a method the class lacks
    // Names and signatures are string literals, so the cache may keep the pointers.
    m_methods.push_back({name, signature, id});
    return id;
}

void Object::callVoidMethod(const char *name, const char *signature,
                            std::initializer_list<QString> arguments) const
{
    if (!m_object)
        return;
    JNIEnv *env = environment();
    if (!env)
        return;
    const jmethodID method = methodId(env, name, signature);
    if (!method)
        return;

    // Popping the frame frees the argument strings on every return below, including one halfway
    // through the loop.
    const LocalFrame frame(env, jint(arguments.size()));
    if (!frame.isValid())
        return;
    // Room for four arguments at most; a longer list would write past the array, and Q_ASSERT
    // checks this only in builds with assertions enabled.
    jvalue values[4];
    Q_ASSERT(arguments.size() <= std::size(values));
    jvalue *value = values;
    for (const QString &argument : arguments) {
        (value++)->l = fromString(env, argument).release(); // the frame owns it now
        // value has already moved on: after the first argument it points to values[1], so
        // value[-1] is values[0], the slot just filled.
        if (!value[-1].l) {
            env->ExceptionClear(); // OutOfMemoryError: skip the call
            return;
        }
    }
    env->CallVoidMethodA(m_object, method, values);
    checkAndClearExceptions(env);
}

QString Object::callStaticStringMethod(const char *className, const char *name,
                                       const char *signature, jobject argument)
{
    JNIEnv *env = environment();
    if (!env)
        return QString();
    const LocalRef<jclass> clazz = findClass(env, className);
    if (!clazz)
        return QString();
    const jmethodID method = env->GetStaticMethodID(clazz.get(), name, signature);
    if (!method) {
        env->ExceptionClear();
        return QString();
    }
    const LocalRef<jobject> result(env, env->CallStaticObjectMethod(clazz.get(), method, argument));
    // Checked before the result is read, because converting the string makes further JNI calls,
    // which are not allowed while an exception is pending.
    if (checkAndClearExceptions(env))
        return QString();
    return jstringToQString(env, static_cast<jstring>(result.get()));
}

} // namespace Corvane::Jni
