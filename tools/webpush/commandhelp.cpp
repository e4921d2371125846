// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "commandhelp.h"

#include <cstdio>

namespace Corvane::WebPushTool {

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Prints these options and exits."));
}

void printHelp(const QCommandLineParser &parser, const char *command)
{
    // Qt's text starts "Usage: PROGRAM [options]", without the command.
    QString text = parser.helpText();
    text = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
    std::printf("Usage: corvane-webpush %s [options]\n%s", command, qPrintable(text));
}

} // namespace Corvane::WebPushTool
