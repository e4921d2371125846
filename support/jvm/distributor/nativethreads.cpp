// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "nativethreads.h"

#include "javaexception.h"
#include "javastaticmethod.h"
#include "javastring.h"

namespace Corvane::Testing {

namespace {

// Runs Java methods that take a thread count, a count per thread and a token, and lists matching
// message ids. The two public fire methods differ only in the Java method name they give fire().
bool fire(const char *name, int threads, int perThread, const QString &token, QString *error)
{
    const JavaStaticMethod method("org/quarn/corvane/testing/NativeThreads", name, "(IILjava/lang/String;)V");
    const JavaLocalRef<jstring> javaToken = toJavaString(method.env(), token);
    method.checkException();
    method.env()->CallStaticVoidMethod(method.javaClass(), method.id(), jint(threads), jint(perThread),
                                       javaToken.get());
    // Taken directly, as checkException() would end the run: an exception from this call is a
    // result for the caller. On success error is overwritten with a null string.
    const QString thrown = takeJavaException(method.env());
    if (error)
        *error = thrown;
    return thrown.isNull();
}

} // namespace

bool NativeThreads::fireMessages(int threads, int perThread, const QString &token, QString *error)
{
    return fire("fireMessages", threads, perThread, token, error);
}

bool NativeThreads::fireMixed(int threads, int perThread, const QString &token, QString *error)
{
    return fire("fireMixed", threads, perThread, token, error);
}

QString NativeThreads::endpointBase()
{
    return QStringLiteral("https://push.example.net/");
}

QStringList NativeThreads::messageIds(int threads, int perThread)
{
    QStringList ids;
    // Ids are grouped by thread: 2 threads with 2 each give t0-0, t0-1, t1-0, t1-1. A count of
    // zero gives an empty list.
    for (int t = 0; t < threads; ++t) {
        for (int n = 0; n < perThread; ++n)
            ids.append(QStringLiteral("t%1-%2").arg(t).arg(n));
    }
    return ids;
}

} // namespace Corvane::Testing
