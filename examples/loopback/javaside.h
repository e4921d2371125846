// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANELOOPBACK_JAVASIDE_H
#define CORVANELOOPBACK_JAVASIDE_H

#include <QtCore/QString>

namespace CorvaneLoopback {

class LoopbackDistributor;

// Starts the in-process Java VM with Corvane's Java side on the simulated
// Android device (support/jvm), binds the natives that the loopback
// distributor package relays to (LoopbackNatives) to the distributor, loads
// libcorvane into the VM (so that its JNI_OnLoad binds the library's
// natives) and hands the library the demo application's context, as Android
// would.
bool startJavaSide(LoopbackDistributor *distributor, QString *error);

// Unbinds the distributor: a call that comes later is dropped.
void stopJavaSide();

} // namespace CorvaneLoopback

#endif
