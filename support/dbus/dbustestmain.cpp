// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbustestmain.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace Corvane::Testing {

int dbusTestMain(int argc, char **argv, const std::function<int(int, char **)> &runTests,
                 const ApplicationFactory &makeApplication)
{
    // HOME is replaced before the bus starts, so that applications it
    // activates inherit the temporary one too.
    const QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "Cannot create a temporary HOME: %s\n", qPrintable(home.errorString()));
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);

    PrivateBus bus;
    if (!bus.isRunning()) {
        std::fprintf(stderr, "Cannot start a private session bus: %s\n", qPrintable(bus.errorString()));
        return 1;
    }

    const std::unique_ptr<QCoreApplication> app =
        makeApplication ? makeApplication(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    return runTests(argc, argv);
}

} // namespace Corvane::Testing
