// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// tst_qml: the QML test cases beside this file, run by Qt Quick Test inside a
// Java VM that stands in for Android, as every JVM test here runs.

#include "jvmtestmain.h"
#include "testcontrol.h"

#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace {

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // The module as built, laid out as it is installed.
        engine->addImportPath(QStringLiteral(CORVANE_QML_IMPORT_PATH));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // Headless unless the caller says otherwise; the software scene graph needs no GPU.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");

    return Corvane::Testing::jvmTestMain(
        argc, argv, CORVANE_TEST_CLASSPATH, CORVANE_LIBRARY_PATH,
        [](int testArgc, char **testArgv) {
            Corvane::Testing::TestControl control;
            qmlRegisterSingletonInstance("CorvaneTesting", 1, 0, "Control", &control);
            Setup setup;
            return quick_test_main_with_setup(testArgc, testArgv, "tst_qml", QUICK_TEST_SOURCE_DIR, &setup);
        },
        [](int &appArgc, char **appArgv) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QGuiApplication>(appArgc, appArgv);
        });
}

#include "main.moc"
