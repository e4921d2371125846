// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "javastring.h"

namespace Corvane::Testing {

namespace {

// Carries strings between Qt and Java as UTF-16 code units with an explicit length, so embedded
// NULs survive. The class holds a Java string's characters for one scope and releases them in its
// destructor, which lets fromJavaString() return early.
class JavaStringChars
{
public:
    JavaStringChars(JNIEnv *env, jstring text)
        : m_env(env), m_text(text), m_chars(env->GetStringChars(text, nullptr)) {}
    JavaStringChars(const JavaStringChars &) = delete;
    JavaStringChars &operator=(const JavaStringChars &) = delete;
    ~JavaStringChars()
    {
        if (m_chars)
            m_env->ReleaseStringChars(m_text, m_chars);
    }
    const jchar *get() const { return m_chars; }

private:
    JNIEnv *m_env;
    jstring m_text;
    const jchar *m_chars;
};

} // namespace

JavaLocalRef<jstring> toJavaString(JNIEnv *env, const QString &text)
{
    if (text.isNull())
        return {};
    static_assert(sizeof(jchar) == sizeof(char16_t));
    return {env, env->NewString(reinterpret_cast<const jchar *>(text.utf16()), jsize(text.size()))};
}

QString fromJavaString(JNIEnv *env, jstring text)
{
    if (!text)
        return {};
    const jsize length = env->GetStringLength(text);
    const JavaStringChars chars(env, text);
    // A failure gives the same null QString as a Java null; the pending exception alone tells them
    // apart, which is why takeJavaException() checks for one afterwards.
    if (!chars.get())
        return {};
    if (length == 0)
        return QStringLiteral("");
    return QString(reinterpret_cast<const QChar *>(chars.get()), length);
}

} // namespace Corvane::Testing
