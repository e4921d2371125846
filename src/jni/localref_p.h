// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_LOCALREF_P_H
#define CORVANE_LOCALREF_P_H

#include <jni.h>

#include <utility>

namespace Corvane::Jni {

// Owns one JNI local reference, so that no branch forgets its DeleteLocalRef.
template <typename T>
class LocalRef
{
public:
    LocalRef() = default;
    LocalRef(JNIEnv *env, T ref) : m_env(env), m_ref(ref) {}
    LocalRef(LocalRef &&other) noexcept
        : m_env(other.m_env), m_ref(std::exchange(other.m_ref, nullptr)) {}
    LocalRef &operator=(LocalRef &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_env = other.m_env;
            m_ref = std::exchange(other.m_ref, nullptr);
        }
        return *this;
    }
    ~LocalRef() { reset(); }

    T get() const { return m_ref; }
    T release() { return std::exchange(m_ref, nullptr); }
    void reset()
    {
        if (m_ref)
            m_env->DeleteLocalRef(std::exchange(m_ref, nullptr));
    }
    explicit operator bool() const { return m_ref != nullptr; }

private:
    JNIEnv *m_env = nullptr;
    T m_ref = nullptr;

    LocalRef(const LocalRef &) = delete;
    LocalRef &operator=(const LocalRef &) = delete;
};

// A local reference frame for the duration of a scope.
class LocalFrame
{
public:
    LocalFrame(JNIEnv *env, jint capacity)
        : m_env(env), m_pushed(env->PushLocalFrame(capacity) == JNI_OK)
    {
        if (!m_pushed)
            env->ExceptionClear(); // OutOfMemoryError: the caller sees isValid() false
    }
    ~LocalFrame()
    {
        if (m_pushed)
            m_env->PopLocalFrame(nullptr);
    }
    bool isValid() const { return m_pushed; }

private:
    JNIEnv *m_env;
    bool m_pushed;

    LocalFrame(const LocalFrame &) = delete;
    LocalFrame &operator=(const LocalFrame &) = delete;
};

// The UTF-16 characters of a Java string, given back when the scope ends.
class StringChars
{
public:
    StringChars(JNIEnv *env, jstring string)
        : m_env(env), m_string(string)
        , m_chars(string ? env->GetStringChars(string, nullptr) : nullptr)
        , m_length(m_chars ? env->GetStringLength(string) : 0)
    {
        if (string && !m_chars)
            env->ExceptionClear();
    }
    ~StringChars()
    {
        if (m_chars)
            m_env->ReleaseStringChars(m_string, m_chars);
    }
    const jchar *data() const { return m_chars; }
    jsize length() const { return m_length; }

private:
    JNIEnv *m_env;
    jstring m_string;
    const jchar *m_chars;
    jsize m_length;

    StringChars(const StringChars &) = delete;
    StringChars &operator=(const StringChars &) = delete;
};

// The elements of a Java byte array, given back unchanged (JNI_ABORT).
class ByteArrayElements
{
public:
    ByteArrayElements(JNIEnv *env, jbyteArray array)
        : m_env(env), m_array(array)
        , m_length(array ? env->GetArrayLength(array) : 0)
        , m_elements(array ? env->GetByteArrayElements(array, nullptr) : nullptr)
    {
        if (array && !m_elements)
            env->ExceptionClear();
    }
    ~ByteArrayElements()
    {
        if (m_elements)
            m_env->ReleaseByteArrayElements(m_array, m_elements, JNI_ABORT);
    }
    // False only when there was an array whose elements could not be had.
    bool isValid() const { return !m_array || m_elements; }
    const char *data() const { return reinterpret_cast<const char *>(m_elements); }
    jsize length() const { return m_elements ? m_length : 0; }

private:
    JNIEnv *m_env;
    jbyteArray m_array;
    jsize m_length;
    jbyte *m_elements;

    ByteArrayElements(const ByteArrayElements &) = delete;
    ByteArrayElements &operator=(const ByteArrayElements &) = delete;
};

} // namespace Corvane::Jni

#endif
