// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_WEBPUSHTOOL_COMMANDHELP_H
#define CORVANE_WEBPUSHTOOL_COMMANDHELP_H

#include <QtCore/QCommandLineOption>
#include <QtCore/QCommandLineParser>

namespace Corvane::WebPushTool {

// -h, --help of a command.
QCommandLineOption helpOption();
// The command's own usage line, description and options, on standard output.
void printHelp(const QCommandLineParser &parser, const char *command);

} // namespace Corvane::WebPushTool

#endif
