// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jvmoutputcapture.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

#include <string>
#include <utility>

namespace Corvane::Testing::JvmOutputCapture {

namespace {

struct Captured
{
    QMutex mutex;
    QString output;
    QString jniWarnings;
};

// Never destroyed: JVM threads may still print while the process exits.
Captured &captured()
{
    static auto *instance = new Captured;
    return *instance;
}

// HotSpot prints a warning's stack in many small pieces, and other threads
// print too, so lines are assembled per thread before they are shared.
struct ThreadLines
{
    std::string pending;
    bool inWarning = false;
};
thread_local ThreadLines threadLines;

bool startsWarning(const QString &line)
{
    return line.contains(QLatin1String(" in native method: "))
        || line.contains(QLatin1String(" handler modified!"));
}

// The lines HotSpot prints after a check warning: the Java or native stack,
// or the signal handler table.
bool continuesWarning(const QString &line)
{
    return line.isEmpty() || line.startsWith(QLatin1Char('\t')) || line.startsWith(QLatin1Char(' '))
        || line.startsWith(QLatin1String("Native frames: ")) || line.startsWith(QLatin1String("Signal Handlers:"))
        || line.startsWith(QLatin1String("Consider using jsig library."))
        || (line.size() > 2 && line.at(1) == QLatin1Char(' ') && line.at(2) == QLatin1Char(' '));
}

void addLine(const char *bytes, std::size_t size)
{
    const QString line = QString::fromLocal8Bit(bytes, qsizetype(size));
    ThreadLines &state = threadLines;
    state.inWarning = startsWarning(line) || (state.inWarning && continuesWarning(line));

    Captured &shared = captured();
    const QMutexLocker locker(&shared.mutex);
    std::fwrite(bytes, 1, size, stderr);
    std::fputc('\n', stderr);
    shared.output += line + QLatin1Char('\n');
    if (state.inWarning && !line.isEmpty())
        shared.jniWarnings += line + QLatin1Char('\n');
}

void addText(const char *text, std::size_t size)
{
    std::string &pending = threadLines.pending;
    pending.append(text, size);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
        addLine(pending.data() + start, end - start);
    pending.erase(0, start);
}

} // namespace

jint JNICALL vfprintfHook(FILE *, const char *format, va_list args)
{
    va_list measureArgs;
    va_copy(measureArgs, args);
    const int size = std::vsnprintf(nullptr, 0, format, measureArgs);
    va_end(measureArgs);
    if (size > 0) {
        std::string text(std::size_t(size) + 1, '\0');
        va_list formatArgs;
        va_copy(formatArgs, args);
        std::vsnprintf(text.data(), text.size(), format, formatArgs);
        va_end(formatArgs);
        addText(text.data(), std::size_t(size));
    }
    return size;
}

QString output()
{
    Captured &shared = captured();
    const QMutexLocker locker(&shared.mutex);
    return shared.output;
}

QString jniWarnings()
{
    Captured &shared = captured();
    const QMutexLocker locker(&shared.mutex);
    return shared.jniWarnings;
}

QString takeJniWarnings()
{
    Captured &shared = captured();
    const QMutexLocker locker(&shared.mutex);
    return std::exchange(shared.jniWarnings, QString());
}

void clearJniWarnings()
{
    takeJniWarnings();
}

} // namespace Corvane::Testing::JvmOutputCapture
