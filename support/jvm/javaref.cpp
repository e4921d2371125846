// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "javaref.h"

#include "javavm.h"

namespace Corvane::Testing {

// Keeps a Java object alive across threads and JNI frames, and deletes the reference with the env
// of the thread that resets it.
JavaGlobalRef::JavaGlobalRef(JNIEnv *env, jobject ref)
    : m_ref(ref ? env->NewGlobalRef(ref) : nullptr)
{
}

JavaGlobalRef &JavaGlobalRef::operator=(JavaGlobalRef &&other) noexcept
{
    if (this != &other) {
        reset();
        m_ref = std::exchange(other.m_ref, nullptr);
    }
    return *this;
}

void JavaGlobalRef::reset()
{
    // Without an env the pointer is dropped and DeleteGlobalRef() is not called.
    if (m_ref) {
        if (JNIEnv *env = JavaVirtualMachine::env())
            env->DeleteGlobalRef(m_ref);
    }
    m_ref = nullptr;
}

} // namespace Corvane::Testing
