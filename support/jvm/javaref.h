// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <jni.h>

#include <utility>

namespace Corvane::Testing {

// Owns one JNI local reference; DeleteLocalRef is allowed with an exception
// pending, so the destructor is safe on every exit path.
template<typename T = jobject>
class JavaLocalRef
{
public:
    JavaLocalRef() = default;
    JavaLocalRef(JNIEnv *env, T ref) : m_env(env), m_ref(ref) {}
    JavaLocalRef(const JavaLocalRef &) = delete;
    JavaLocalRef &operator=(const JavaLocalRef &) = delete;
    JavaLocalRef(JavaLocalRef &&other) noexcept
        : m_env(other.m_env), m_ref(std::exchange(other.m_ref, nullptr)) {}
    JavaLocalRef &operator=(JavaLocalRef &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_env = other.m_env;
            m_ref = std::exchange(other.m_ref, nullptr);
        }
        return *this;
    }
    ~JavaLocalRef() { reset(); }

    T get() const { return m_ref; }
    explicit operator bool() const { return m_ref != nullptr; }
    void reset()
    {
        if (m_ref)
            m_env->DeleteLocalRef(m_ref);
        m_ref = nullptr;
    }

private:
    JNIEnv *m_env = nullptr;
    T m_ref = nullptr;
};

// Owns one JNI global reference, deleted from whichever thread drops it.
class JavaGlobalRef
{
public:
    JavaGlobalRef() = default;
    JavaGlobalRef(JNIEnv *env, jobject ref);
    JavaGlobalRef(const JavaGlobalRef &) = delete;
    JavaGlobalRef &operator=(const JavaGlobalRef &) = delete;
    JavaGlobalRef(JavaGlobalRef &&other) noexcept : m_ref(std::exchange(other.m_ref, nullptr)) {}
    JavaGlobalRef &operator=(JavaGlobalRef &&other) noexcept;
    ~JavaGlobalRef() { reset(); }

    jobject get() const { return m_ref; }
    explicit operator bool() const { return m_ref != nullptr; }
    void reset();

private:
    jobject m_ref = nullptr;
};

} // namespace Corvane::Testing
