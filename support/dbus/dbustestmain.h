// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_DBUSTESTMAIN_H
#define CORVANE_DBUSTESTMAIN_H

#include "privatebus.h"

#include <QtTest/QTest>

#include <functional>
#include <memory>

class QCoreApplication;

namespace Corvane::Testing {

// Runs a Qt Test object on a private session bus: HOME points at a temporary
// directory and QStandardPaths is in test mode, so nothing touches the real
// configuration, and the bus (PrivateBus::instance()) is up before the
// QCoreApplication exists. A bus that does not start fails the process.
// makeApplication makes the application object once the bus is up (a
// QGuiApplication for Qt Quick tests); a QCoreApplication when it is empty.
using ApplicationFactory = std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)>;
int dbusTestMain(int argc, char **argv, const std::function<int(int, char **)> &runTests,
                 const ApplicationFactory &makeApplication = {});

} // namespace Corvane::Testing

// In place of QTEST_GUILESS_MAIN for tests that use D-Bus.
#define CORVANE_DBUS_TEST_MAIN(TestClass) \
    int main(int argc, char *argv[]) \
    { \
        return ::Corvane::Testing::dbusTestMain(argc, argv, [](int testArgc, char **testArgv) { \
            TestClass test; \
            QTEST_SET_MAIN_SOURCE_PATH \
            return QTest::qExec(&test, testArgc, testArgv); \
        }); \
    }

#endif
