// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jvmtestmain.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace Corvane::Testing {

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return 1;
}

} // namespace

int jvmTestMain(int argc, char **argv, const char *classPath, const char *libraryPath,
                const std::function<int(int, char **)> &runTests, const ApplicationFactory &makeApplication)
{
    // HOME must be replaced before Qt or the VM first reads it.
    const QTemporaryDir home;
    if (!home.isValid())
        return fail(QStringLiteral("Cannot create a temporary HOME: %1").arg(home.errorString()));
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);

    const std::unique_ptr<QCoreApplication> app =
        makeApplication ? makeApplication(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);

    JavaVirtualMachine::Options options;
    options.classPath = QString::fromLocal8Bit(classPath).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // No hsperfdata files from test runs, and a crash report on stderr
    // rather than an hs_err file in the working directory.
    options.extraOptions = {QStringLiteral("-XX:-UsePerfData"), QStringLiteral("-XX:+ErrorFileToStderr")};
    QString error;
    if (!JavaVirtualMachine::start(options, &error))
        return fail(QStringLiteral("Cannot start the Java VM: %1").arg(error));
    if (!JavaVirtualMachine::loadLibrary(QString::fromLocal8Bit(libraryPath), &error))
        return fail(QStringLiteral("Cannot load %1: %2").arg(QString::fromLocal8Bit(libraryPath), error));

    // Qt Test's crash handler would replace the VM's SIGSEGV, SIGBUS, SIGFPE,
    // SIGILL and SIGPIPE handlers, which HotSpot needs for its own null checks
    // and safepoints; the VM reports real crashes itself.
    std::vector<char *> testArgs(argv, argv + argc + 1);
    static char noCrashHandler[] = "-nocrashhandler";
    testArgs.insert(testArgs.begin() + (argc > 0 ? 1 : 0), noCrashHandler);
    const int result = runTests(argc + 1, testArgs.data());

    const QString warnings = JavaVirtualMachine::takeJniWarnings();
    if (!warnings.isEmpty())
        return fail(QStringLiteral("The Java VM printed JNI check warnings:\n%1").arg(warnings));
    // The VM is left running: DestroyJavaVM would wait for every non-daemon
    // Java thread, and the library may still drop global references on exit.
    return result;
}

QString takeJniWarningReport()
{
    const QString warnings = JavaVirtualMachine::takeJniWarnings();
    if (warnings.isEmpty())
        return {};
    return QStringLiteral("The Java VM printed JNI check warnings:\n") + warnings;
}

} // namespace Corvane::Testing
