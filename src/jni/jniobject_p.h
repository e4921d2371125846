// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_JNIOBJECT_P_H
#define CORVANE_JNIOBJECT_P_H

#include <QtCore/QString>

#include <jni.h>

#include <initializer_list>
#include <vector>

namespace Corvane::Jni {

// Owns a Java object through a global reference. Invalid when it holds none,
// for instance after a construction that failed.
class Object
{
public:
    Object() = default;
    // Constructs an object of className (dotted or slash form) through the
    // constructor with the given signature. A missing class or constructor, or
    // a Java exception (reported and cleared), gives an invalid object.
    Object(const char *className, const char *signature, const jvalue *arguments);
    Object(Object &&other) noexcept;
    Object &operator=(Object &&other) noexcept;
    ~Object();

    bool isValid() const { return m_object != nullptr; }
    jobject object() const { return m_object; }

    // Calls a void instance method with string arguments. A method the class
    // lacks calls nothing; a Java exception is reported and cleared.
    void callVoidMethod(const char *name, const char *signature,
                        std::initializer_list<QString> arguments) const;

    // Calls a static method that returns a String; empty when the class or
    // method is missing, the result is null or a Java exception was thrown.
    static QString callStaticStringMethod(const char *className, const char *name,
                                          const char *signature, jobject argument);

private:
    struct CachedMethod
    {
        const char *name;
        const char *signature;
        jmethodID id;
    };
    jmethodID methodId(JNIEnv *env, const char *name, const char *signature) const;
    void release();

    jobject m_object = nullptr; // global reference
    jclass m_class = nullptr;   // global reference, keeps the cached ids valid
    mutable std::vector<CachedMethod> m_methods;

    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;
};

} // namespace Corvane::Jni

#endif
