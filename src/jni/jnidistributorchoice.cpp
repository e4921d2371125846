// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jnidistributorchoice_p.h"

#include "jnienvironment_p.h"
#include "logging_p.h"

#include <iterator>
#include <mutex>
#include <utility>

namespace Corvane {

namespace {

constexpr const char *distributorChoiceClass = "org/quarn/corvane/DistributorChoice";

struct ReceiverSlot
{
    std::mutex mutex;
    DistributorChoiceReports::Receiver receiver;
};

// Never destroyed: the Java side may report while the process exits.
ReceiverSlot &receiverSlot()
{
    static ReceiverSlot *const slot = new ReceiverSlot;
    return *slot;
}

DistributorChoiceReports::Cause causeFromName(const QString &name)
{
    using Cause = DistributorChoiceReports::Cause;
    if (name == QLatin1String("selected"))
        return Cause::Selected;
    if (name == QLatin1String("linked"))
        return Cause::Linked;
    if (name == QLatin1String("link-failed"))
        return Cause::LinkFailed;
    if (name == QLatin1String("missing"))
        return Cause::Missing;
    if (name == QLatin1String("only"))
        return Cause::Only;
    return Cause::Unknown;
}

void JNICALL choiceChanged(JNIEnv *env, jclass /*clazz*/, jstring distributor, jstring cause)
{
    const QString distributorName = jstringToQString(env, distributor);
    const QString causeName = jstringToQString(env, cause);
    qCDebug(logCategory, "The Java side reports the distributor choice: %s (%s)",
            qUtf8Printable(distributorName.isEmpty() ? QStringLiteral("none") : distributorName),
            qUtf8Printable(causeName));
    DistributorChoiceReports::Receiver receiver;
    {
        const std::lock_guard<std::mutex> lock(receiverSlot().mutex);
        receiver = receiverSlot().receiver;
    }
    // Called outside the lock: a receiver may set another.
    if (receiver)
        receiver(distributorName, causeFromName(causeName));
}

const JNINativeMethod choiceNatives[] = {
    {const_cast<char *>("choiceChanged"), const_cast<char *>("(Ljava/lang/String;Ljava/lang/String;)V"),
     reinterpret_cast<void *>(choiceChanged)},
};

} // namespace

void DistributorChoiceReports::setReceiver(Receiver receiver)
{
    const std::lock_guard<std::mutex> lock(receiverSlot().mutex);
    receiverSlot().receiver = std::move(receiver);
}

void Jni::registerDistributorChoiceNative(JNIEnv *env)
{
    const LocalRef<jclass> choice(env, env->FindClass(distributorChoiceClass));
    if (!choice) {
        env->ExceptionClear();
        qCDebug(logCategory, "No DistributorChoice class: distributor choice reports are off");
        return;
    }
    if (env->RegisterNatives(choice.get(), choiceNatives, jint(std::size(choiceNatives))) < 0) {
        env->ExceptionClear();
        qCWarning(logCategory, "Failed to register the native of DistributorChoice; its reports are lost.");
    }
}

} // namespace Corvane
