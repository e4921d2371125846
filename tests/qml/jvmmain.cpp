// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// tst_qml: the QML test cases beside this file on the JVM road, run by Qt
// Quick Test inside a Java VM that stands in for Android, as every JVM test
// here runs.

#include "jvmcontrol.h"
#include "jvmtestmain.h"

#include <QtGui/QGuiApplication>

#include <memory>

int main(int argc, char *argv[])
{
    Corvane::Testing::useHeadlessDisplay();
    return Corvane::Testing::jvmTestMain(
        argc, argv, CORVANE_TEST_CLASSPATH, CORVANE_LIBRARY_PATH,
        [](int testArgc, char **testArgv) {
            Corvane::Testing::JvmControl control;
            return Corvane::Testing::runQuickTests(testArgc, testArgv, "tst_qml", &control);
        },
        [](int &appArgc, char **appArgv) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QGuiApplication>(appArgc, appArgv);
        });
}
