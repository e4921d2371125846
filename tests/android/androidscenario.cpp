// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "androidscenario.h"

#include "javaref.h"
#include "javastaticmethod.h"
#include "javastring.h"
#include "javavm.h"

#include <Corvane/jnihost.h>

#include <QtCore/QByteArray>
#include <QtTest/QTest>

#include <vector>

namespace Corvane::Testing::AndroidScenario {

namespace {

// Calls static Java methods of the simulated device, and of DistributorChoice, through JNI, with
// strings going in and strings coming back. JavaStaticMethod looks the method up, JavaArguments
// keeps the argument references alive during the call, and checkException() ends the run on a Java
// exception before the result is read. lines(), awaitIdle() and stopApplication() build on call(),
// while choice() and useApplicationContext() first fetch the application's context anew, since it
// changes with the simulated process.
constexpr const char *scenarioClass = "org/quarn/corvane/testing/android/AndroidScenario";

JavaLocalRef<jobject> applicationContext()
{
    const JavaStaticMethod method(scenarioClass, "applicationContext", "()Landroid/content/Context;");
    JavaLocalRef<jobject> context(method.env(), method.env()->CallStaticObjectMethod(method.javaClass(), method.id()));
    method.checkException();
    return context;
}

// Arguments as Java strings, owned until the call has returned.
struct JavaArguments
{
    JavaArguments(JNIEnv *env, const QStringList &texts)
    {
        // The methods take "" for nothing, never null.
        for (const QString &text : texts)
            strings.push_back(toJavaString(env, text.isNull() ? QStringLiteral("") : text));
        for (const JavaLocalRef<jstring> &string : strings) {
            jvalue value;
            value.l = string.get();
            values.push_back(value);
        }
    }
    // Owns the references. values holds the same ones as bare jvalues in argument order, so it
    // must not be used after this vector is gone.
    std::vector<JavaLocalRef<jstring>> strings;
    std::vector<jvalue> values;
};

} // namespace

QString call(const char *method, const QStringList &arguments)
{
    // The signature follows from the argument count: one argument gives
    // "(Ljava/lang/String;)Ljava/lang/String;". The Java method must therefore take exactly as
    // many Strings as are passed, or the lookup fails and ends the run.
    QByteArray signature("(");
    for (qsizetype i = 0; i < arguments.size(); ++i)
        signature += "Ljava/lang/String;";
    signature += ")Ljava/lang/String;";
    const JavaStaticMethod javaMethod(scenarioClass, method, signature.constData());
    JNIEnv *env = javaMethod.env();
    JavaArguments javaArguments(env, arguments);
    const JavaLocalRef<jstring> result(env, static_cast<jstring>(env->CallStaticObjectMethodA(
                                                javaMethod.javaClass(), javaMethod.id(), javaArguments.values.data())));
    javaMethod.checkException();
    return fromJavaString(env, result.get());
}

QStringList lines(const char *method, const QStringList &arguments)
{
    // Empty lines are dropped, so an empty result gives an empty list rather than one empty entry,
    // and callers can count entries by size().
    return call(method, arguments).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool awaitIdle()
{
    return QTest::qWaitFor([] { return call("idle") == QLatin1String("true"); }, 10000);
}

bool stopApplication()
{
    // After a wait of 10 seconds without idleness the process is left running and the caller gets
    // false.
    if (!awaitIdle())
        return false;
    call("stopApplication");
    return true;
}

bool useApplicationContext()
{
    const JavaLocalRef<jobject> context = applicationContext();
    return context && JniHost::setApplicationContext(context.get());
}

QString choice(const char *method, const char *signature, const QStringList &arguments)
{
    const JavaStaticMethod javaMethod("org/quarn/corvane/DistributorChoice", method, signature);
    JNIEnv *env = javaMethod.env();
    const JavaLocalRef<jobject> context = applicationContext();
    JavaArguments javaArguments(env, arguments);
    // Slot 0 is the context and the texts follow, so the signature must name a Context and then
    // one String per text. JNI reads as many values as the signature declares and does not check
    // the count.
    std::vector<jvalue> values(1);
    values[0].l = context.get();
    values.insert(values.end(), javaArguments.values.begin(), javaArguments.values.end());
    // Takes what follows the closing parenthesis: "(Landroid/content/Context;)[Ljava/lang/String;"
    // gives "[Ljava/lang/String;". It picks the JNI call, which must match the method's return
    // type.
    const QByteArray returned = QByteArray(signature).mid(QByteArray(signature).indexOf(')') + 1);
    QString result;
    if (returned == "Z") {
        const jboolean flag = env->CallStaticBooleanMethodA(javaMethod.javaClass(), javaMethod.id(), values.data());
        javaMethod.checkException();
        result = flag ? QStringLiteral("true") : QStringLiteral("false");
    } else {
        const JavaLocalRef<jobject> object(
            env, env->CallStaticObjectMethodA(javaMethod.javaClass(), javaMethod.id(), values.data()));
        javaMethod.checkException();
        // A null array goes to the else branch, where fromJavaString() turns it into a null
        // QString. That branch casts to jstring, so any other object type must not be declared as
        // the return type.
        if (returned == "[Ljava/lang/String;" && object) {
            const auto array = static_cast<jobjectArray>(object.get());
            QStringList items;
            for (jsize i = 0; i < env->GetArrayLength(array); ++i) {
                // Freed on each pass, so a long array does not pile up local references.
                const JavaLocalRef<jstring> item(env, static_cast<jstring>(env->GetObjectArrayElement(array, i)));
                items.append(fromJavaString(env, item.get()));
            }
            result = items.join(QLatin1Char('\n'));
        } else {
            result = fromJavaString(env, static_cast<jstring>(object.get()));
        }
    }
    return result;
}

} // namespace Corvane::Testing::AndroidScenario
