// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/connector.h>
#include <Corvane/pushselftest.h>

#include <QtCore/QCoreApplication>

#include <cstdio>

// Prints the steps a troubleshooting screen lists, from the installed library.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    Corvane::Connector connector(QStringLiteral("consumer"));
    Corvane::PushSelfTest test(&connector);
    for (int step = 0; step < Corvane::PushSelfTest::stepCount(); ++step)
        std::printf("%s\n", qPrintable(Corvane::PushSelfTest::stepTitle(Corvane::PushSelfTest::Step(step))));
    std::printf("timeout %d\n", test.timeout());
    return 0;
}
