// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_ANDROIDSCENARIO_H
#define CORVANE_TESTS_ANDROIDSCENARIO_H

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Corvane::Testing::AndroidScenario {

// The simulated device of tst_android (tests/android/java): a static method of
// org.quarn.corvane.testing.android.AndroidScenario that takes and returns
// strings. A Java exception is fatal: the harness, not the library, broke.
QString call(const char *method, const QStringList &arguments = {});
QStringList lines(const char *method, const QStringList &arguments = {});

// Waits, keeping the Qt event loop running, until the device is idle: every
// receiver ran and every broadcast it held is finished (which may need the
// library's connectors to handle what it was given).
bool awaitIdle();
// Then ends the application's process, as Android does once it is idle.
bool stopApplication();

// Hands the application's context in its current process (a new one after
// stopApplication) to the library, as Qt does on Android.
bool useApplicationContext();

// A static method of org.quarn.corvane.DistributorChoice called from C++
// through JNI with the application's context first; the result as a string
// ("true"/"false" for a boolean, lines for an array).
QString choice(const char *method, const char *signature, const QStringList &arguments = {});

} // namespace Corvane::Testing::AndroidScenario

#endif
