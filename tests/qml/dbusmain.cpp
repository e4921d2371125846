// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// tst_qml_dbus: the QML test cases beside this file on the D-Bus road, with
// the test distributor on a private session bus.

#include "dbuscontrol.h"
#include "dbustestmain.h"
#include "testdistributor.h"

#include <Corvane/dbushost.h>

#include <QtGui/QGuiApplication>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    using namespace Corvane::Testing;
    useHeadlessDisplay();
    return dbusTestMain(
        argc, argv,
        [](int testArgc, char **testArgv) {
            const QString busName = QStringLiteral("org.example.QmlTest");
            Corvane::DBusHost::setApplicationBusName(busName);
            // The only distributor on the bus, so the one every connector chooses.
            TestDistributor distributor(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
            if (!distributor.start(QStringLiteral("qmltest"))) {
                std::fprintf(stderr, "Cannot start the test distributor: %s\n", qPrintable(distributor.errorString()));
                return 1;
            }
            DBusControl control(&distributor, busName);
            return runQuickTests(testArgc, testArgv, "tst_qml_dbus", &control);
        },
        [](int &appArgc, char **appArgv) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QGuiApplication>(appArgc, appArgv);
        });
}
