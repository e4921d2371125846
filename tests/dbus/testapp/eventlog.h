// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_EVENTLOG_H
#define CORVANE_EVENTLOG_H

#include <QByteArray>
#include <QString>

// The test application's output: "<kind> <text>" lines, flushed one by one,
// to stdout or appended to a file. Qt's log messages go there too, as
// "debug <text>", "warning <text>" and so on, in order with the events.
namespace EventLog {

// An empty path means stdout.
bool open(const QString &path);
void write(const char *kind, const QByteArray &text);

} // namespace EventLog

#endif
