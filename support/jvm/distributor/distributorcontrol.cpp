// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "distributorcontrol.h"

#include "javastaticmethod.h"
#include "javastring.h"

namespace Corvane::Testing {

namespace {

// Steers a Java class through its static methods and reads back the calls it recorded. Each
// control method resolves its target with a JavaStaticMethod, converts its strings to Java, makes
// the call and then checks for an exception, which ends the run. calls() copies the recorded
// string arrays into Qt lists; lastToken() searches that copy, and describe() turns such lists
// into text without touching the VM. Nothing is cached on this side, so the lookup is repeated for
// each control call.
constexpr char distributorClass[] = "org/quarn/corvane/Distributor";

} // namespace

void DistributorControl::reset()
{
    const JavaStaticMethod method(distributorClass, "reset", "()V");
    method.env()->CallStaticVoidMethod(method.javaClass(), method.id());
    method.checkException();
}

void DistributorControl::setSelected(const QString &name)
{
    const JavaStaticMethod method(distributorClass, "setSelected", "(Ljava/lang/String;)V");
    const JavaLocalRef<jstring> javaName = toJavaString(method.env(), name);
    // The conversion can itself leave an exception pending, and JNI forbids calling a Java method
    // in that state.
    method.checkException();
    method.env()->CallStaticVoidMethod(method.javaClass(), method.id(), javaName.get());
    method.checkException();
}

void DistributorControl::reportChoice(const QString &distributor, const QString &cause)
{
    // The selection is set before the report, so that a query made while the report is handled
    // already sees the new choice. Only the selection turns "" into null; the report below carries
    // distributor as it was given.
    setSelected(distributor.isEmpty() ? QString() : distributor);
    // The Java side's own class, its native called here rather than from its
    // relay thread, so that the report is taken before this returns.
    const JavaStaticMethod method("org/quarn/corvane/DistributorChoice", "choiceChanged",
                                  "(Ljava/lang/String;Ljava/lang/String;)V");
    const JavaLocalRef<jstring> javaDistributor = toJavaString(method.env(), distributor);
    const JavaLocalRef<jstring> javaCause = toJavaString(method.env(), cause);
    method.checkException();
    method.env()->CallStaticVoidMethod(method.javaClass(), method.id(), javaDistributor.get(),
                                       javaCause.get());
    method.checkException();
}

void DistributorControl::setThrowing(const QString &member, bool throwing)
{
    const JavaStaticMethod method(distributorClass, "setThrowing", "(Ljava/lang/String;Z)V");
    const JavaLocalRef<jstring> javaMember = toJavaString(method.env(), member);
    method.checkException();
    // These arguments are variadic, so the compiler does not compare them with the signature
    // string: the order and the JNI types must match it by hand.
    method.env()->CallStaticVoidMethod(method.javaClass(), method.id(), javaMember.get(),
                                       jboolean(throwing ? JNI_TRUE : JNI_FALSE));
    method.checkException();
}

void DistributorControl::setRegisterAnswer(const QString &kind, const QString &value)
{
    const JavaStaticMethod method(distributorClass, "setRegisterAnswer", "(Ljava/lang/String;Ljava/lang/String;)V");
    const JavaLocalRef<jstring> javaKind = toJavaString(method.env(), kind);
    method.checkException();
    const JavaLocalRef<jstring> javaValue = toJavaString(method.env(), value);
    method.checkException();
    method.env()->CallStaticVoidMethod(method.javaClass(), method.id(), javaKind.get(), javaValue.get());
    method.checkException();
}

QList<QStringList> DistributorControl::calls()
{
    const JavaStaticMethod method(distributorClass, "calls", "()[[Ljava/lang/String;");
    JNIEnv *env = method.env();
    const JavaLocalRef<jobjectArray> all(
        env, static_cast<jobjectArray>(env->CallStaticObjectMethod(method.javaClass(), method.id())));
    method.checkException();

    QList<QStringList> result;
    const jsize count = env->GetArrayLength(all.get());
    for (jsize i = 0; i < count; ++i) {
        // Scoped to one iteration, because JNI promises room for only 16 local references by
        // default and a run may record more calls than that.
        const JavaLocalRef<jobjectArray> call(env, static_cast<jobjectArray>(env->GetObjectArrayElement(all.get(), i)));
        method.checkException();
        QStringList fields;
        const jsize size = env->GetArrayLength(call.get());
        for (jsize j = 0; j < size; ++j) {
            const JavaLocalRef<jstring> field(env, static_cast<jstring>(env->GetObjectArrayElement(call.get(), j)));
            method.checkException();
            // A Java null has to arrive as a null QString here, as describe() and the tests tell
            // it apart from "".
            fields.append(fromJavaString(env, field.get()));
            method.checkException();
        }
        result.append(fields);
    }
    return result;
}

QStringList DistributorControl::describe(const QList<QStringList> &calls)
{
    QStringList lines;
    for (const QStringList &call : calls) {
        QStringList arguments;
        // Field 0 is the member's name, so the arguments start at 1, and a call without any
        // becomes name(). Testing isNull() and not isEmpty() is what keeps "" from being printed
        // as null.
        for (qsizetype i = 1; i < call.size(); ++i)
            arguments.append(call.at(i).isNull() ? QStringLiteral("null") : QLatin1Char('"') + call.at(i) + QLatin1Char('"'));
        lines.append(call.value(0) + QLatin1Char('(') + arguments.join(QLatin1String(", ")) + QLatin1Char(')'));
    }
    return lines;
}

QString DistributorControl::lastToken()
{
    const QList<QStringList> all = calls();
    // Searching from the end makes the first match the latest call: after register t1, unregister
    // t2 and an acknowledge, the result is t2. value() yields a null QString where a field is
    // absent, so short records do no harm.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->value(0) == QLatin1String("register") || it->value(0) == QLatin1String("unregister"))
            return it->value(1);
    }
    return QString();
}

} // namespace Corvane::Testing
