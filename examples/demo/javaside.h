// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANEDEMO_JAVASIDE_H
#define CORVANEDEMO_JAVASIDE_H

#include <QtCore/QString>

namespace CorvaneDemo {

// Starts the in-process Java VM with the loopback push service's classes,
// loads libcorvane into it (so that its JNI_OnLoad binds the natives) and
// hands the library an application context, as Android would. A port of 0
// lets the service pick one.
bool startJavaSide(int port, QString *error);

// Stops the loopback push service and waits until none of its threads can
// call into the library any more.
void stopLoopbackService();

} // namespace CorvaneDemo

#endif
