// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_JNIDISTRIBUTORCHOICE_P_H
#define CORVANE_JNIDISTRIBUTORCHOICE_P_H

#include <jni.h>

namespace Corvane {

namespace Jni {

// Binds the native of org.quarn.corvane.DistributorChoice, the Java side's
// class for the user's choice of distributor, from JNI_OnLoad, when the
// application ships the class: it reports each change of the saved choice,
// and the connectors follow it. An application with only Distributor and
// MessageReceiver loads as before. Leaves no exception pending.
void registerDistributorChoiceNative(JNIEnv *env);

} // namespace Jni
} // namespace Corvane

#endif
