// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "javastaticmethod.h"

#include "javaexception.h"
#include "javavm.h"

#include <QtGlobal>

namespace Corvane::Testing {

// Resolves a static Java method, class first and then ID, and keeps both for the caller's JNI
// call. The JNIEnv kept with them belongs to the current thread, so an object must be used on the
// thread that made it.
JavaStaticMethod::JavaStaticMethod(const char *className, const char *name, const char *signature)
    : m_className(className), m_name(name), m_env(JavaVirtualMachine::env())
{
    if (!m_env)
        qFatal("%s.%s: the Java VM is not running", className, name);
    m_class = JavaLocalRef<jclass>(m_env, m_env->FindClass(className));
    checkException();
    m_id = m_env->GetStaticMethodID(m_class.get(), name, signature);
    checkException();
}

void JavaStaticMethod::checkException() const
{
    const QString thrown = takeJavaException(m_env);
    if (!thrown.isNull())
        qFatal("%s.%s: %s", m_className, m_name, qPrintable(thrown));
}

} // namespace Corvane::Testing
