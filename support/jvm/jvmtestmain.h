// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "javavm.h"

#include <QtTest/QTest>

#include <functional>
#include <memory>

namespace Corvane::Testing {

// Runs a Qt Test object inside a fresh Java VM: HOME points at a temporary
// directory and QStandardPaths is in test mode, so nothing touches the real
// configuration; the VM runs with -Xcheck:jni and libcorvane is loaded with
// System.load() before the tests start. Any JNI check warning still captured
// when the tests end makes the process fail. makeApplication makes the
// application object once HOME is replaced (a QGuiApplication for Qt Quick
// tests); a QCoreApplication when it is empty.
using ApplicationFactory = std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)>;
int jvmTestMain(int argc, char **argv, const char *classPath, const char *libraryPath,
                const std::function<int(int, char **)> &runTests,
                const ApplicationFactory &makeApplication = {});

// For a test's cleanup(): the warnings captured since the last check; clears them.
QString takeJniWarningReport();

} // namespace Corvane::Testing

#define CORVANE_VERIFY_NO_JNI_WARNINGS() \
    do { \
        const QString corvaneJniWarnings = ::Corvane::Testing::takeJniWarningReport(); \
        QVERIFY2(corvaneJniWarnings.isEmpty(), qPrintable(corvaneJniWarnings)); \
    } while (false)

#define CORVANE_JVM_TEST_MAIN(TestClass) \
    int main(int argc, char *argv[]) \
    { \
        return ::Corvane::Testing::jvmTestMain(argc, argv, CORVANE_TEST_CLASSPATH, CORVANE_LIBRARY_PATH, \
                                               [](int testArgc, char **testArgv) { \
                                                   TestClass test; \
                                                   QTEST_SET_MAIN_SOURCE_PATH \
                                                   return QTest::qExec(&test, testArgc, testArgv); \
                                               }); \
    }
