// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jnidistributorcatalog_p.h"

#include "distributorevents_p.h"
#include "jnienvironment_p.h"

#include <optional>

namespace Corvane {

namespace {

// The Java side's members this uses, with their signatures.
constexpr const char *choiceClass = "org/quarn/corvane/DistributorChoice";
constexpr const char *distributorsMethod = "distributors";
constexpr const char *distributorsSignature = "(Landroid/content/Context;)[Ljava/lang/String;";
constexpr const char *labelMethod = "label";
constexpr const char *labelSignature = "(Landroid/content/Context;Ljava/lang/String;)Ljava/lang/String;";
constexpr const char *savedMethod = "saved";
constexpr const char *savedSignature = "(Landroid/content/Context;)Ljava/lang/String;";
constexpr const char *selectMethod = "select";
constexpr const char *selectSignature = "(Landroid/content/Context;Ljava/lang/String;)Z";
constexpr const char *linkMethod = "link";
constexpr const char *linkSignature = "(Landroid/content/Context;)Z";
// The contract's own choice of the one to use.
constexpr const char *distributorClass = "org/quarn/corvane/Distributor";
constexpr const char *selectDistributorMethod = "selectDistributor";
constexpr const char *selectDistributorSignature = "(Landroid/content/Context;)Ljava/lang/String;";

// A static call with the application context first and an optional string. False when there is no VM, class or method, or the
// call threw (reported and cleared); the result is a local reference.
struct StaticCall
{
    JNIEnv *env = Jni::environment();
    Jni::LocalRef<jclass> clazz;
    jmethodID method = nullptr;
    Jni::LocalRef<jobject> context;

    StaticCall(const char *className, const char *name, const char *signature)
    {
        if (!env)
            return;
        clazz = Jni::findClass(env, className);
        if (!clazz)
            return;
        method = env->GetStaticMethodID(clazz.get(), name, signature);
        if (!method) {
            env->ExceptionClear();
            return;
        }
        context = Jni::applicationContext(env);
    }
    bool isValid() const { return method != nullptr; }

    Jni::LocalRef<jobject> object(const QString *text = nullptr)
    {
        if (!isValid())
            return {};
        Jni::LocalRef<jobject> result(env, env->CallStaticObjectMethodA(clazz.get(), method, arguments(text)));
        if (Jni::checkAndClearExceptions(env))
            return {};
        return result;
    }

    QString string(const QString *text = nullptr)
    {
        const Jni::LocalRef<jobject> result = object(text);
        return result ? jstringToQString(env, static_cast<jstring>(result.get())) : QString();
    }

    bool boolean(const QString *text = nullptr)
    {
        if (!isValid())
            return false;
        const jboolean result = env->CallStaticBooleanMethodA(clazz.get(), method, arguments(text));
        return !Jni::checkAndClearExceptions(env) && result == JNI_TRUE;
    }

private:
    // The context, then the text if there is one; valid until the next call.
    const jvalue *arguments(const QString *text)
    {
        values[0].l = context.get();
        textArgument = text ? Jni::fromString(env, *text) : Jni::LocalRef<jstring>();
        values[1].l = textArgument.get();
        return values;
    }

    Jni::LocalRef<jstring> textArgument;
    jvalue values[2] = {};
};

} // namespace

namespace {

// The installed distributors; nullopt when the Java side cannot tell (it
// ships only the contract classes, or the call failed).
std::optional<QStringList> installedDistributors()
{
    StaticCall call(choiceClass, distributorsMethod, distributorsSignature);
    const Jni::LocalRef<jobject> array = call.object();
    if (!array)
        return std::nullopt;
    QStringList ids;
    auto *strings = static_cast<jobjectArray>(array.get());
    const jsize length = call.env->GetArrayLength(strings);
    for (jsize i = 0; i < length; ++i) {
        const Jni::LocalRef<jstring> id(call.env, static_cast<jstring>(call.env->GetObjectArrayElement(strings, i)));
        if (Jni::checkAndClearExceptions(call.env))
            return std::nullopt;
        const QString text = jstringToQString(call.env, id.get());
        if (!text.isEmpty())
            ids.append(text);
    }
    ids.sort();
    return ids;
}

} // namespace

QStringList JniDistributorCatalog::available()
{
    return installedDistributors().value_or(QStringList());
}

bool JniDistributorCatalog::isUninstalled(const QString &id)
{
    // Android tells of a package that is not installed; only a Java side
    // that can list them knows.
    const std::optional<QStringList> installed = installedDistributors();
    return installed && !installed->contains(id);
}

QString JniDistributorCatalog::displayName(const QString &id)
{
    return StaticCall(choiceClass, labelMethod, labelSignature).string(&id);
}

QString JniDistributorCatalog::current()
{
    return StaticCall(distributorClass, selectDistributorMethod, selectDistributorSignature).string();
}

QString JniDistributorCatalog::chosen()
{
    return StaticCall(choiceClass, savedMethod, savedSignature).string();
}

bool JniDistributorCatalog::isForced()
{
    return false;
}

bool JniDistributorCatalog::select(const QString &id)
{
    // The Java side reports the change, which moves the connectors.
    return StaticCall(choiceClass, selectMethod, selectSignature).boolean(&id);
}

bool JniDistributorCatalog::linkDefault()
{
    return StaticCall(choiceClass, linkMethod, linkSignature).boolean();
}

void JniDistributorCatalog::refresh()
{
    // Android tells an application of no installed or removed one: the
    // list is held against what was last told.
    DistributorEvents::distributorsChanged();
    // The saved one may have been uninstalled: asking for the one to use
    // lets the Java side notice, and report the change.
    current();
}

} // namespace Corvane
