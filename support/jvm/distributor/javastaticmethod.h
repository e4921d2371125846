// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "javaref.h"

namespace Corvane::Testing {

// A static method of one of the harness's own Java classes. Those classes
// ship with the tests, so a missing class or method, or a Java exception from
// a control call, means the harness itself is broken: it ends the test run
// with qFatal naming the call and the exception.
class JavaStaticMethod
{
public:
    JavaStaticMethod(const char *className, const char *name, const char *signature);

    JNIEnv *env() const { return m_env; }
    jclass javaClass() const { return m_class.get(); }
    jmethodID id() const { return m_id; }

    // qFatal if a Java exception is pending after this method or a JNI call made for it.
    void checkException() const;

private:
    const char *m_className;
    const char *m_name;
    JNIEnv *m_env;
    JavaLocalRef<jclass> m_class;
    jmethodID m_id = nullptr;
};

} // namespace Corvane::Testing
