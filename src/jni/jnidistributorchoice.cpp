// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jnidistributorchoice_p.h"

#include "distributorevents_p.h"
#include "jnienvironment_p.h"
#include "logging_p.h"

#include <iterator>

namespace Corvane {

namespace {

constexpr const char *distributorChoiceClass = "org/quarn/corvane/DistributorChoice";

// choiceChanged(String distributor, String cause): the saved choice after a
// change ("" for none) and what changed it. Called on the Java side's relay
// thread, never inside a call of the library into Java; the events find
// their way to the connectors' thread.
void JNICALL choiceChanged(JNIEnv *env, jclass /*clazz*/, jstring distributor, jstring cause)
{
    const QString distributorName = jstringToQString(env, distributor);
    const QString causeName = jstringToQString(env, cause);
    qCDebug(logCategory, "The Java side reports the distributor choice: %s (%s)",
            qUtf8Printable(distributorName.isEmpty() ? QStringLiteral("none") : distributorName),
            qUtf8Printable(causeName));
    // "linked": the link returned one; "link-failed": it returned none, and
    // the choice is unchanged. Either way the application hears the end.
    const bool linked = causeName == QLatin1String("linked");
    if (linked || causeName == QLatin1String("link-failed")) {
        DistributorEvents::linkEnded(distributorName, linked);
        return;
    }
    // "missing": the saved one was uninstalled, so the list changed too.
    // "selected", "only" and the causes of a later Java side only change
    // the choice.
    if (causeName == QLatin1String("missing"))
        DistributorEvents::distributorsChanged();
    DistributorEvents::distributorChanged(distributorName);
}

const JNINativeMethod choiceNatives[] = {
    {const_cast<char *>("choiceChanged"), const_cast<char *>("(Ljava/lang/String;Ljava/lang/String;)V"),
     reinterpret_cast<void *>(choiceChanged)},
};

} // namespace

void Jni::registerDistributorChoiceNative(JNIEnv *env)
{
    const LocalRef<jclass> choice = findClass(env, distributorChoiceClass);
    if (!choice) {
        qCDebug(logCategory, "No DistributorChoice class: distributor choice reports are off");
        return;
    }
    if (env->RegisterNatives(choice.get(), choiceNatives, jint(std::size(choiceNatives))) < 0) {
        env->ExceptionClear();
        qCWarning(logCategory, "Failed to register the native of DistributorChoice; its reports are lost.");
    }
}

} // namespace Corvane
