// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "eventlog.h"

#include <QFile>
#include <QMutex>

#include <cstdio>

namespace EventLog {

namespace {

// Sends events and Qt's log messages through one locked write() to a single stream, which open()
// can switch from stdout to a file before it installs the message handler.
QMutex lock;
std::FILE *out = stdout;

void logMessage(QtMsgType type, const QMessageLogContext & /*context*/, const QString &message)
{
    // Indexed by QtMsgType, where info comes after fatal: QtInfoMsg is 4 and gives "info".
    static const char *const kinds[] = {"debug", "warning", "critical", "fatal", "info"};
    write(type >= 0 && type < int(std::size(kinds)) ? kinds[type] : "log", message.toUtf8());
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

bool open(const QString &path)
{
    if (!path.isEmpty()) {
        out = std::fopen(QFile::encodeName(path).constData(), "a");
        if (!out) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
            return false;
        }
    }
    qInstallMessageHandler(logMessage);
    return true;
}

void write(const char *kind, const QByteArray &text)
{
    // The mutex is not recursive, so nothing below may log through Qt: logMessage() would come
    // back here and deadlock.
    const QMutexLocker locker(&lock);
    std::fprintf(out, "%s %s\n", kind, text.constData());
    std::fflush(out);
}

} // namespace EventLog
