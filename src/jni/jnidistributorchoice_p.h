// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_JNIDISTRIBUTORCHOICE_P_H
#define CORVANE_JNIDISTRIBUTORCHOICE_P_H

#include <QtCore/QString>

#include <jni.h>

#include <functional>

namespace Corvane {

// The receiving end of org.quarn.corvane.DistributorChoice, the Java side's
// class for the user's choice of distributor. Its static native
// choiceChanged(String distributor, String cause) reports each change of the
// saved choice: distributor is the saved choice afterwards ("" for none),
// cause says what changed it. The public choice API hooks in here.
namespace DistributorChoiceReports {

enum class Cause {
    Selected,   // "selected": the application selected it
    Linked,     // "linked": the link to the default distributor returned it
    LinkFailed, // "link-failed": the link returned none; the choice is unchanged
    Missing,    // "missing": the saved distributor is no longer installed
    Only,       // "only": nothing was saved, and it is the only one installed
    Unknown,    // a cause of a later Java side
};

// Called for each report on the thread the Java side reports from (its own
// relay thread, never inside a call of the library into Java), so a
// receiver hands the report to its own thread. Without one, reports are
// only logged (debug). An empty function removes it.
using Receiver = std::function<void(const QString &distributor, Cause cause)>;
void setReceiver(Receiver receiver);

} // namespace DistributorChoiceReports

namespace Jni {

// Binds choiceChanged, from JNI_OnLoad, when the application ships the
// class; an application with only Distributor and MessageReceiver loads as
// before. Leaves no exception pending.
void registerDistributorChoiceNative(JNIEnv *env);

} // namespace Jni
} // namespace Corvane

#endif
